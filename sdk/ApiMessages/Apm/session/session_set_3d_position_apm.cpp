// Speaking and listening positions for positional audio (type 28).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::String;
using HalynSystem::XmlElement;

namespace {

using Req = hn_req_session_set_3d_position;

constexpr ApmWord kOrientationWords[] = {{1, "legacy"}, {2, "halyn"}};
// Compared with letter case; other texts keep the value, other values write
// no element.
constexpr ApmWords kOrientation{kOrientationWords, 2, nullptr, true, 0, true};

const char *const kVectors[] = {"Position", "Velocity", "AtOrientation", "UpOrientation", "LeftOrientation"};

void WriteSection(const XmlElement &at, const char *name, const double *const (&vectors)[5]) {
    XmlElement section = AddChildNode(at, name);
    for (int v = 0; v < 5; ++v) {
        XmlElement vector = AddChildNode(section, kVectors[v]);
        AddChildNode(vector, "X", vectors[v][0]);
        AddChildNode(vector, "Y", vectors[v][1]);
        AddChildNode(vector, "Z", vectors[v][2]);
    }
}

constexpr ApmCustom kSections{
    [](const void *r, const XmlElement &at) {
        auto *q = static_cast<const Req *>(r);
        const double *const speaker[5] = {q->speaker_position, q->speaker_velocity, q->speaker_at_orientation,
                                          q->speaker_up_orientation, q->speaker_left_orientation};
        const double *const listener[5] = {q->listener_position, q->listener_velocity, q->listener_at_orientation,
                                           q->listener_up_orientation, q->listener_left_orientation};
        WriteSection(at, "SpeakerPosition", speaker);
        WriteSection(at, "ListenerPosition", listener);
    },
    nullptr,
    nullptr,
};

void FillArray(const String &section, const char *name, double *vector) {
    String text = BetweenTags(section, name);
    const char *axes[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) vector[i] = ApmLenientDouble(BetweenTags(text, axes[i]).c_str());
}

// Values from the raw text; the handle and the orientation word have their
// references decoded, so escaped text reads back as it was written.
void FromText(void *record, const char *xml) {
    auto *q = static_cast<Req *>(record);
    const String text(xml);
    q->session_handle = safe_strdup(ApmDecodeReferences(BetweenTags(text, "SessionHandle")).c_str());
    int orientation = q->orientation_type;
    ApmReadWord(kOrientation, ApmDecodeReferences(BetweenTags(text, "OrientationType")).c_str(), orientation);
    q->orientation_type = static_cast<hn_orientation_type>(orientation);
    const String listener = BetweenTags(text, "ListenerPosition");
    const String speaker = BetweenTags(text, "SpeakerPosition");
    FillArray(listener, "AtOrientation", q->listener_at_orientation);
    FillArray(listener, "UpOrientation", q->listener_up_orientation);
    FillArray(listener, "LeftOrientation", q->listener_left_orientation);
    FillArray(listener, "Velocity", q->listener_velocity);
    FillArray(listener, "Position", q->listener_position);
    FillArray(speaker, "AtOrientation", q->speaker_at_orientation);
    FillArray(speaker, "UpOrientation", q->speaker_up_orientation);
    FillArray(speaker, "LeftOrientation", q->speaker_left_orientation);
    FillArray(speaker, "Velocity", q->speaker_velocity);
    FillArray(speaker, "Position", q->speaker_position);
}

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", nullptr, Optional, nullptr),
    APM_WORD(Req, orientation_type, "OrientationType", nullptr, Optional, nullptr, kOrientation),
    APM_CUSTOM(kSections),
};

ApmRecordDesc MakeRequest() {
    ApmRecordDesc d{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};
    d.rawReadHook = FromText;
    return d;
}
const ApmRecordDesc kRequest = MakeRequest();

}  // namespace

APM_REQUEST_TYPE(session_set_3d_position, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_set_3d_position)
