// Place the local speaker in the positional audio of a session (type 106).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::String;
using HalynSystem::XmlElement;

namespace {

using Req = hn_req_sessiongroup_set_session_3d_position;

constexpr ApmCustom kSpeakerPosition{
    [](const void *r, const XmlElement &at) {
        auto *q = static_cast<const Req *>(r);
        XmlElement position = AddChildNode(AddChildNode(at, "SpeakerPosition"), "Position");
        AddChildNode(position, "X", q->speaker_position[0]);
        AddChildNode(position, "Y", q->speaker_position[1]);
        AddChildNode(position, "Z", q->speaker_position[2]);
    },
    nullptr,
    nullptr,
};

// The values come from the raw text; the handles' references are decoded so
// that what the writer escaped reads back as it was.
void FromText(void *record, const char *xml) {
    auto *q = static_cast<Req *>(record);
    const String text(xml);
    q->session_handle = safe_strdup(ApmDecodeReferences(BetweenTags(text, "SessionHandle")).c_str());
    q->sessiongroup_handle = safe_strdup(ApmDecodeReferences(BetweenTags(text, "SessionGroupHandle")).c_str());
    String position = BetweenTags(BetweenTags(text, "SpeakerPosition"), "Position");
    const char *axes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) q->speaker_position[i] = ApmLenientDouble(BetweenTags(position, axes[i]).c_str());
}

// speaker_orientation is not carried.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", nullptr, Optional, nullptr),
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", nullptr, Optional, nullptr),
    APM_CUSTOM(kSpeakerPosition),
};

ApmRecordDesc MakeRequest() {
    ApmRecordDesc d{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};
    d.rawReadHook = FromText;
    return d;
}
const ApmRecordDesc kRequest = MakeRequest();

}  // namespace

APM_REQUEST_TYPE(sessiongroup_set_session_3d_position, kRequest)
APM_EMPTY_RESPONSE_TYPE(sessiongroup_set_session_3d_position)
