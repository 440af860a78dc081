// The two one-way calls by which a SIP media session hands its RTP session
// and profile to the session group's voice processor and later takes the
// session away. Any thread may make them (the SIP layer's own): they only
// send through a proxy to the processor, which runs them on its apartment.
// The SIP layer needs nothing more of the voice processor than this.
#pragma once

#include "halyn.system/AsyncResult.h"
#include "halyn.system/ObjectProxy.h"
#include "halyn.system/String.h"

namespace HalynClient {

// What the proxy is created for: ObjectProxy::Create<VoiceProcessor>(id, false).
class VoiceProcessor;

// The processor takes the pair and owns it from then on. The result is the
// proxy's InvokeOtherNoReturn: failed at once when the processor cannot be
// reached, and then the pair is still the caller's to free.
HalynSystem::AsyncResultPtr HandOverRtpSession(HalynSystem::ObjectProxy &processor, void *rtpSession,
                                               void *rtpProfile, const HalynSystem::String &mimeType,
                                               int availableCodecs);
// The processor stops sending and receiving on the session it was handed.
HalynSystem::AsyncResultPtr EndRtpSession(HalynSystem::ObjectProxy &processor);

}  // namespace HalynClient
