// The older Siren14 encoder and decoder filters, in their Siren14 form
// ("SIREN14-3D") and their Lumo form ("VEVAVOZUD"). Nothing registers or
// runs them; the voice processor uses the functions of VevavOzudCodec.h.
#pragma once

#include <cstdint>

#include "HnMediaProc/VevavOzudCodec.h"

extern const HnMsFilterDesc ms_siren14_enc_desc;
extern const HnMsFilterDesc ms_siren14_dec_desc;
extern const HnMsFilterDesc ms_lumo_enc_desc;
extern const HnMsFilterDesc ms_lumo_dec_desc;

void siren14_enc_init(HnMsFilter *f);
void lumo_enc_init(HnMsFilter *f);
void siren14_enc_preprocess(HnMsFilter *f);
void siren14_enc_process(HnMsFilter *f);
void siren14_enc_uninit(HnMsFilter *f);

void siren14_dec_init(HnMsFilter *f);
void lumo_dec_init(HnMsFilter *f);
void siren14_dec_preprocess(HnMsFilter *f);
void siren14_dec_process(HnMsFilter *f);
void siren14_dec_uninit(HnMsFilter *f);

// Payload-header type: 2 (the default) carries the media header; 2 also
// sets the block size to 120. Return 0.
int set_send_payload_header_type(HnMsFilter *f, uint32_t type);
int set_recv_payload_header_type(HnMsFilter *f, uint32_t type);
