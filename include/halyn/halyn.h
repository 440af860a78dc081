/* Halyn: voice and text chat, presence and buddy lists for applications.
 * The one header an application includes to reach the whole C interface.
 *
 * Threads of the application's callbacks. No callback or hook may start or
 * shut down the library (hn_initialize*, hn_uninitialize): shutdown stops
 * the threads they run on. None may wait for a response.
 * - The notification callback runs on the library's command thread ("Halyn
 *   Command Handler") right after each message is queued, with no lock of
 *   the queue held. It may take and destroy messages and issue requests;
 *   the command thread, which makes every response, waits while it runs.
 *   Unregistered while a message is being queued, it may still be called
 *   once for it.
 * - The log callbacks (the configuration's log_callback, the callback of
 *   hn_register_logging_initialization) run on whichever thread logs, the
 *   application's own and the audio thread included, one line at a time
 *   under the log's lock: every thread that logs waits while one runs.
 *   They may change the logging set-up (it applies once they return);
 *   lines logged from inside them are dropped.
 * - The five audio hooks of the configuration and the frame callback of
 *   hn_set_vp_callback run on the audio thread ("Halyn Audio"), the frame
 *   hooks and the frame callback inside every 20 ms tick: they must return
 *   at once and never block. The render callback of
 *   hn_render_audio_from_this_thread runs on the application's thread that
 *   called it.
 *
 * Who releases what.
 * - A request made with its _create function is the application's until
 *   an issue function accepts it (returns 0); then it is the library's and
 *   comes back inside its response. A refused one is released with
 *   destroy_req. Texts put into any record come from hn_strdup.
 * - A message taken with hn_get_message is the application's: release it
 *   with hn_destroy_message (a response takes its request with it).
 * - Texts the library hands out (XML, error texts, copies, documents) are
 *   released with hn_free; constant names and the version text never.
 *   Texts given to a callback or hook live only for that call.
 * - Entity records and lists the application makes go with their _free
 *   function, or with the record that holds them. A frame record given to
 *   the frame callback is released with hn_free_voiceprocessor_frame; an
 *   audio buffer with hn_free_audioBuffer; HTTP texts with hn_free_http;
 *   memory of hn_allocate and its set within that set.
 *
 * Log levels. The level an application sets (log_callback_level, the
 * level of hn_register_logging_initialization, and a connector's log_level
 * for its log files unless the application set up logging itself) is 0 or
 * below nothing, 1 errors, 2 and warnings, 3 and information, 4 and the
 * major traces, 5 and above all traces. The configuration's log_callback
 * gets each line's severity: 0 error, 1 warning, 2 information, 3 major
 * trace, 4 other traces, 5 the rest; the callback of
 * hn_register_logging_initialization gets its name ("Error  ", "Warning",
 * "Info   ", "TrcMajor", ...). */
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
