// Create a channel (type 34).
#include "channel_item.h"
#include "sdk/ApiMessages/Common/ApmItems.h"

using HalynSystem::XmlElement;

namespace {

using Req = hn_req_account_channel_create;

// Only "channel" and "positional" are words: other values write no element
// and other texts keep the value.
constexpr ApmWord kChannelTypeWords[] = {{channel_type_normal, "channel"}, {channel_type_positional, "positional"}};
constexpr ApmWords kChannelType{kChannelTypeWords, 2, nullptr, true, 0};

constexpr ApmField kRequestFields[] = {
    /* 0 */ APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    /* 1 */ APM_TEXT(Req, channel_name, "ChannelName", APM_REQ_PATH("ChannelName"), Required, nullptr),
    /* 2 */ APM_WORD(Req, channel_type, "ChannelType", APM_REQ_PATH("ChannelType"), Optional, "", kChannelType),
    /* 3 */
    APM_TEXT(Req, channel_description, "ChannelDescription", APM_REQ_PATH("ChannelDescription"), Required, nullptr),
    /* 4 */ APM_BOOL(Req, is_persistent, "Persistent", APM_REQ_PATH("Persistent"), Required, 0),
    /* 5 */ APM_BOOL(Req, is_protected, "Protected", APM_REQ_PATH("Protected"), Required, 0),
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
constexpr uint8_t kReadOrder[] = {0, 1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 2, 9};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->channel_mode = channel_mode_normal;
    r->max_range = -1;
    r->clamping_dist = -1;
    r->roll_off = -1.0;
    r->max_gain = -1.0;
    r->dist_model = -1;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields,     ApmCount(kRequestFields),
                             kReadOrder,  sizeof(kReadOrder), RequestDefaults};

using Resp = hn_resp_account_channel_create;
constexpr ApmField kResponseFields[] = {
    APM_TEXT(Resp, channel_uri, "ChannelURI", APM_RESP_PATH("ChannelURI"), Required, nullptr),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_channel_create, kRequest)
APM_RESPONSE_TYPE(account_channel_create, kResponse, false)
