// Change the settings of a channel (type 35).
#include "channel_item.h"
#include "sdk/ApiMessages/Common/ApmItems.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_channel_update;

// Maps the settings of a channel update onto XML elements, one table row for each record member.
// The rows stand in writing order, kReadOrder gives the order for reading, and RequestDefaults
// gives the numeric settings a start value. kRequest ties the three together for the registration
// macros, and the response has no fields of its own. A new setting therefore needs a row, an index
// in kReadOrder and, if numeric, a start value.
constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Req, channel_uri, "ChannelURI", APM_REQ_PATH("ChannelURI"), Required, nullptr),
    /* 2 */  // Written only when set.
    ApmWriteAs(APM_TEXT(Req, channel_name, "ChannelName", APM_REQ_PATH("ChannelName"), Optional, nullptr),
               ApmWrite::OmitNull),
    /* 3 */
    APM_TEXT(Req, channel_description, "ChannelDescription", APM_REQ_PATH("ChannelDescription"), Required, nullptr),
    /* 4 */ APM_INT(Req, is_persistent, "Persistent", APM_REQ_PATH("Persistent"), Required, 0),
    /* 5 */ APM_INT(Req, is_protected, "Protected", APM_REQ_PATH("Protected"), Required, 0),
    /* 6 */
    ApmSecret(
        APM_TEXT(Req, protected_password, "ProtectedPassword", APM_REQ_PATH("ProtectedPassword"), Required, nullptr)),
    /* 7 */ APM_INT(Req, capacity, "Capacity", APM_REQ_PATH("Capacity"), Required, 0),
    /* 8 */
    APM_INT(Req, max_number_of_participants, "MaxNumberOfParticipants", APM_REQ_PATH("MaxNumberOfParticipants"),
            Required, 0),
    /* 9 */ APM_WORD(Req, channel_mode, "ChannelMode", APM_REQ_PATH("ChannelMode"), Optional, "none", kChannelMode),
    /* 10 */ APM_INT(Req, max_range, "MaxRange", APM_REQ_PATH("MaxRange"), Required, 0),
    /* 11 */ APM_INT(Req, clamping_dist, "ClampingDist", APM_REQ_PATH("ClampingDist"), Required, 0),
    /* 12 */ APM_DOUBLE(Req, roll_off, "RollOff", APM_REQ_PATH("RollOff"), Required, 0.0),
    /* 13 */ APM_DOUBLE(Req, max_gain, "MaxGain", APM_REQ_PATH("MaxGain"), Required, 0.0),
    /* 14 */ APM_INT(Req, dist_model, "DistModel", APM_REQ_PATH("DistModel"), Required, 0),
    /* 15 */ APM_INT(Req, encrypt_audio, "EncryptAudio", APM_REQ_PATH("EncryptAudio"), Required, 0),
};
// Each number is a row index of kRequestFields: {0, 2, 1, ...} reads ChannelName before
// ChannelURI, although the URI is written first. Inserting a row shifts the indices of the rows
// after it.
constexpr uint8_t kReadOrder[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    // -1 keeps an untouched setting apart from a real 0 such as "not persistent". The two flags
    // are APM_INT rows, so they can hold this third value.
    r->is_persistent = -1;
    r->is_protected = -1;
    r->capacity = -1;
    r->max_number_of_participants = -1;
    r->max_range = -1;
    r->clamping_dist = -1;
    r->roll_off = -1.0;
    r->max_gain = -1.0;
    r->dist_model = -1;
    r->encrypt_audio = -1;
}

// sizeof(kReadOrder) equals the number of indices only because an entry is one byte wide.
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields,     ApmCount(kRequestFields),
                             kReadOrder,  sizeof(kReadOrder), RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(account_channel_update, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_channel_update)
