// Send a DTMF key in a call (type 118).
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_session_send_dtmf;

// Keys ignoring letter case; an unknown word fails the read. A key outside
// the table is logged and written without its element, so that it cannot
// turn into a real tone at the peer.
constexpr ApmWord kDtmfWords[] = {
    {0, "0"}, {1, "1"}, {2, "2"},      {3, "3"},     {4, "4"},  {5, "5"},  {6, "6"},  {7, "7"},
    {8, "8"}, {9, "9"}, {10, "pound"}, {11, "star"}, {12, "A"}, {13, "B"}, {14, "C"}, {15, "D"},
};
constexpr ApmWords kDtmf{kDtmfWords, 16, nullptr, false, 0, false, true, "Invalid requestt->dtmf_type"};

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, session_handle, "SessionHandle", APM_REQ_PATH("SessionHandle"), Required, nullptr),
    APM_WORD(Req, dtmf_type, "DTMFType", APM_REQ_PATH("DTMFType"), Required, nullptr, kDtmf),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(session_send_dtmf, kRequest)
APM_EMPTY_RESPONSE_TYPE(session_send_dtmf)
