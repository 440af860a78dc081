// The call table's release paths.
#include "zored.h"

extern "C" {

void am_call_release(am_call_t *call)
{
    if (call == nullptr) {
        return;
    }
    if (call->local_tag != nullptr) {
        osip_uri_param_free(call->local_tag);
        call->local_tag = nullptr;
    }
    if (call->audio_state > 0) {
        call->audio_state = -1;
    }
    call->state = 0;
}

void am_close_all_calls(void)
{
    for (int i = 0; palometc.calls != nullptr && i < palometc.max_calls; ++i) {
        if (palometc.calls[i].state != 0) {
            am_call_release(&palometc.calls[i]);
        }
    }
}

} // extern "C"
