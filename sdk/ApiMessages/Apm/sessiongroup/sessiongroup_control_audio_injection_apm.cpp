// Start, restart or stop injecting an audio file into a group (type 124).
#include "halyn.system/Errors.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::String;
using HalynSystem::XmlElement;

namespace {

using Req = hn_req_sessiongroup_control_audio_injection;

constexpr ApmWord kControlWords[] = {{0, "Stop"}, {1, "Start"}, {2, "Restart"}};
constexpr ApmWords kControl{kControlWords, 3, nullptr, false, 0, false, true};

// Start and Restart carry the file; a value outside the table is written as
// its number, which does not read back.
constexpr ApmCustom kControlAndFile{
    [](const void *r, const XmlElement &at) {
        auto *q = static_cast<const Req *>(r);
        const char *word = ApmWordOf(kControl, q->audio_injection_control_type);
        if (!word) {
            AddChildNode(at, "AudioInjectionControlType", q->audio_injection_control_type);
            return;
        }
        AddChildNode(at, "AudioInjectionControlType", word);
        if (q->audio_injection_control_type != 0) AddChildNode(at, "Filename", safe_str(q->filename));
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *q = static_cast<Req *>(r);
        String word;
        if (uint32_t e = start.XPathGetValue(APM_REQ_PATH("AudioInjectionControlType"), word).GetError()) return e;
        if (uint32_t e = ApmReadWord(kControl, word.c_str(), q->audio_injection_control_type)) return e;
        if (q->audio_injection_control_type == 0) return 0;
        String file;
        if (uint32_t e = start.XPathGetValue(APM_REQ_PATH("Filename"), file).GetError()) return e;
        hn_free_internal(q->filename);
        q->filename = safe_strdup(file.c_str());
        return 0;
    },
    [](void *r) {
        auto *q = static_cast<Req *>(r);
        hn_free_internal(q->filename);
        q->filename = nullptr;
    },
};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, sessiongroup_handle, "SessionGroupHandle", APM_REQ_PATH("SessionGroupHandle"), Required, nullptr),
    APM_CUSTOM(kControlAndFile),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(sessiongroup_control_audio_injection, kRequest)
APM_EMPTY_RESPONSE_TYPE(sessiongroup_control_audio_injection)
