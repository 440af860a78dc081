// Conversions between the SIP agent's parsed structures and the SIP
// contract's values, and the trace texts of agent events and messages.
// Stateless; any thread. Missing headers, URIs, names or values give empty
// values. Trace texts never carry a credential: Authorization and
// Proxy-Authorization values and passwd/alg URI parameters print "********".
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipTo.h"
#include "halyn.system/Errors.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "zored.ua/eXosip.h"

namespace HalynZoRed {

// From or To: the user taken as plain text, the host without port, the
// display name trimmed, unquoted and SIP-unescaped.
HalynSip::SipFrom ConvertToSipFrom(const osip_from_t *header);
HalynCore::SipUri ConvertToSipUri(const osip_from_t *header);
// The host keeps ":port" when the URI has one.
HalynCore::SipUri ConvertToSipUri(const osip_uri_t *uri);
// The display name as the header has it, the address with its port, and
// "name=value" for each parameter that has both.
HalynSip::SipTo ConvertToSipTo(const osip_from_t *header);
// Each header in order, keyed by its position from 0.
HalynSip::SipHeaders ConvertToSipHeaders(const osip_list_t &headers);

// 0 when every header may go on the wire (IsSendableSipHeader), else 3075.
HalynSystem::VoidMethodResult CheckSipHeaders(const HalynSip::SipHeaders &headers);
// Adds the headers in key order; 3075 and nothing added when one is refused.
HalynSystem::VoidMethodResult AddCustomSipHeaders(const HalynSip::SipHeaders &headers, osip_message_t *message);
// A new list of copies in key order, for the REGISTER builder (which frees
// it) or FreeConvertedHeaders; 3075 and no list when one is refused.
HalynSystem::MethodResult<osip_list_t *> ConvertFromSipHeaders(const HalynSip::SipHeaders &headers);
// Frees each header and the list; null is ignored.
void FreeConvertedHeaders(osip_list_t *headers);

// The agent's name of an event type; "UNKNOWN EXOSIP TYPE" outside 0-54.
const char *EventTypeName(int type);
// " { type=... request=... tid=... } " with the messages' trace texts.
HalynSystem::String ToString(const eXosip_event_t &event);
// " { " the message as SIP text with CR LF written as \r\n " } ";
// " { (null) } " for none.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const osip_message_t *message);
// The message's address as text.
HalynSystem::String ToString(const osip_message_t *message);
// SIP text with credentials masked (the helper of the traces above).
HalynSystem::String MaskSipSecrets(const HalynSystem::String &sipText);

}  // namespace HalynZoRed
