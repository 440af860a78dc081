/*
 * Posts the start and stop of an RTP session to a VoiceProcessor through its object proxy instead
 * of calling the processor directly.
 */
#include "halyn.client/voice/RtpHandover.h"

#include "halyn.client/voice/VoiceProcessor.h"

namespace HalynClient {

HalynSystem::AsyncResultPtr HandOverRtpSession(HalynSystem::ObjectProxy &processor, void *rtpSession,
                                               void *rtpProfile, const HalynSystem::String &mimeType,
                                               int availableCodecs) {
    // SessionStarted takes over both pointers and frees them itself when it refuses the session,
    // so the caller must not free them.
    return processor.InvokeOtherNoReturn(HalynSystem::CallIgnoreReturn(&VoiceProcessor::SessionStarted, rtpSession,
                                                                       rtpProfile, mimeType, availableCodecs));
}

HalynSystem::AsyncResultPtr EndRtpSession(HalynSystem::ObjectProxy &processor) {
    return processor.InvokeOtherNoReturn(HalynSystem::CallIgnoreReturn(&VoiceProcessor::SessionStopped));
}

}  // namespace HalynClient
