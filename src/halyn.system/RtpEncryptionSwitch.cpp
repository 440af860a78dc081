#include "halyn.system/RtpEncryptionSwitch.h"

int32_t hn_var_force_rtp_unencrypted = 0;
