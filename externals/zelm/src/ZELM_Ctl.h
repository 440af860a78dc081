// The engine's control record: one font's settings for the twelve features.
// A plain value, always created zero-filled, copied and compared bitwise.
#pragma once

#include <cstdint>

// One engine feature. type 0 is off; args[255] is never set and stays 0.
struct ZELM_feature_option {
    int32_t type;
    double args[256];
};

// rate mode: 0 for 8000 Hz, 1 for 16000 Hz, 2 for 32000 Hz, 3 for any other
// rate (48000 Hz in practice). The features are in this memory order.
struct ZELM_Ctl {
    uint32_t rate_mode;
    ZELM_feature_option lpc_warp;
    ZELM_feature_option res_osc;
    ZELM_feature_option echo;
    ZELM_feature_option freq_mag;
    ZELM_feature_option freq_phase;
    ZELM_feature_option equalizer;
    ZELM_feature_option noisemix;
    ZELM_feature_option TD_pitch;
    ZELM_feature_option master_gain;
    ZELM_feature_option unison_1;
    ZELM_feature_option unison_2;
    ZELM_feature_option autotune;
};
