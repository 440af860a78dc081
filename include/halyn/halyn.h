/* Halyn: voice and text chat, presence and buddy lists for applications.
 * The one header an application includes to reach the whole C interface. */
#ifndef HALYN_HALYN_H
#define HALYN_HALYN_H

#include "hn_export.h"
#include "hn_config.h"
#include "hn_memory.h"
#include "hn_util.h"
#include "hn_api_base.h"
#include "hn_api.h"
#include "hn_api_entities.h"
#include "hn_api_connector.h"
#include "hn_api_presence.h"
#include "hn_api_state.h"
#include "hn_api_sessiongroup.h"
#include "hn_api_session.h"
#include "hn_api_account.h"
#include "hn_api_channel.h"
#include "hn_api_aux.h"
#include "hn_api_events.h"
#include "hn_sdk.h"
#include "hn_api_http.h"
#include "hn_audio.h"
#include "hn_voiceprocessor.h"
#include "hn_tuning.h"
#include "hn_audio_hooks.h"
#include "hn_voicefont_files.h"
#include "hn_diagnostics.h"

#endif
