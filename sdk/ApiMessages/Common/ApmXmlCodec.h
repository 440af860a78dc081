// The generic reader and writer over field tables (ApmRecord.h): the value
// conventions every record type shares, inside the Request and Response
// envelopes.
#pragma once

#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "sdk/ApiMessages/Common/ApmRecord.h"

// Appends the record's elements to parent in table order.
void ApmWriteFields(const ApmRecordDesc &desc, const void *record, const HalynSystem::XmlElement &parent);
class ApmXmlOut;
// The same, printed straight into out.
void ApmWriteFieldsOut(const ApmRecordDesc &desc, const void *record, ApmXmlOut &out);
// The whole Response envelope into out; results (may be NULL) writes the
// result fields inside Results.
void ApmResponseEnvelope(const hn_resp_base *response, const char *action, ApmXmlOut &out,
                         void (*results)(const void *context, ApmXmlOut &out), const void *context);

// Reads the record's fields in read order; 0 or the first error.
uint32_t ApmReadFields(const ApmRecordDesc &desc, void *record, const HalynSystem::XmlDocument &document);
// The same with every path evaluated on start (a list item, for one).
uint32_t ApmReadFields(const ApmRecordDesc &desc, void *record, const HalynSystem::XmlElement &start);

// The same in one pass over body's children: each line's element is the
// first child of body (or of its container line's element) with the line's
// name. Custom lines and the read hook get root for their own queries.
uint32_t ApmReadFieldsIn(const ApmRecordDesc &desc, void *record, const HalynSystem::XmlElement &root,
                         const HalynSystem::XmlElement &body);
// The first child element of parent with that name; null when none.
HalynSystem::XmlElement ApmChild(const HalynSystem::XmlElement &parent, const char *name);

// Request writer: NULL with "r != NULL" for no record and with
// "actionName == ACTION_NAME" for an action other than ownAction.
char *ApmRequestToXml(const ApmRecordDesc &desc, const char *ownAction, const char *action,
                      const hn_message_base *message);
// Request reader: parse, create through the factory, requestId, fields.
ApmMessageResult ApmRequestFromXml(const ApmRecordDesc &desc, const ApiMessageTypeId &type, const char *xml);

// Response writer; ownAction NULL skips the action check.
char *ApmResponseToXml(const ApmRecordDesc &desc, const char *ownAction, const char *action,
                       const hn_message_base *message);
// Response reader: parse, create, envelope, then the results unless the
// return code is not 0.
ApmMessageResult ApmResponseFromXml(const ApmRecordDesc &desc, const ApiMessageTypeId &type, const char *xml);

// A word of the table into field: 0, or 3003 when the table fails unknown
// words.
uint32_t ApmReadWord(const ApmWords &words, const char *text, int &field);
// The first word of the value, or the table's fallback (NULL: none).
const char *ApmWordOf(const ApmWords &words, int value);
// The longest leading decimal number of the text, 0.0 when there is none;
// the same in every locale.
double ApmLenientDouble(const char *text);

// Word tables shared by several record types.
// Password forms: "ClearText", "SHA1UserName"; any other value is written
// "Unknown", and a text outside the table fails the read with 3003.
extern const ApmWords kApmPasswordHashWords;
// Presence, compared with letter case: "Closed" reads as 0, value 8 is
// written as an empty element that does not read back, any other value as
// "Unknown"; an unknown text fails with 3003.
extern const ApmWords kApmPresenceWords;
// Mute scope: "Audio" and "Text" in any letter case, anything else reads as
// 0 ("All"); values outside the table are written "All".
extern const ApmWords kApmMuteScopeWords;

// Raw text between the first "<tag>" and the first "</tag>" after it; empty
// when either is missing. Does not parse: a tag with attributes or written
// as an empty element is not found, and character references stay as they
// are.
HalynSystem::String BetweenTags(const HalynSystem::String &text, const HalynSystem::String &tag);
// The text with the five named references and the numeric ones (&#N;,
// &#xN;) decoded; anything else that starts with '&' stays as it is.
HalynSystem::String ApmDecodeReferences(const HalynSystem::String &text);
