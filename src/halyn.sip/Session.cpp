#include "halyn.sip/Session.h"

namespace HalynSip {

HalynCore::SipUri Session::GetLocalUri() { return GetIsOutbound() ? GetFrom().GetUri() : GetTo().GetUri(); }

HalynCore::SipUri Session::GetRemoteUri() { return GetIsOutbound() ? GetTo().GetUri() : GetFrom().GetUri(); }

}  // namespace HalynSip
