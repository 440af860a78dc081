// Answering mode and participant-event frequency of a login (type 5).
#include "sdk/ApiMessages/Apm/account/account_login_words.h"

namespace {

using Req = hn_req_account_set_login_properties;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_WORD(Req, audio_session_answer_mode, "AudioSessionAnswerMode", APM_REQ_PATH("AudioSessionAnswerMode"), Optional,
             "VerifyAnswer", kAnswer),
    ApmReadAs(APM_INT(Req, participant_property_frequency, "ParticipantPropertyFrequency",
                      APM_REQ_PATH("ParticipantPropertyFrequency"), Optional, 0),
              ApmRead::Keep),
};

void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->audio_session_answer_mode = mode_verify_answer;
    r->participant_property_frequency = 100;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

}  // namespace

APM_REQUEST_TYPE(account_set_login_properties, kRequest)
APM_EMPTY_RESPONSE_TYPE(account_set_login_properties)
