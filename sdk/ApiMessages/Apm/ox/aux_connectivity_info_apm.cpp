// The machine's connectivity test towards the voice service (type 86).
#include "halyn.system/Errors.h"
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

using HalynSystem::String;
using HalynSystem::XmlElement;

namespace {

using Req = hn_req_aux_connectivity_info;
using Resp = hn_resp_aux_connectivity_info;

// Describes the connectivity test request and its response, which is a list of single test results
// followed by the servers and ports used. The word tables kErrors and kTests translate outcome and
// test type for both WriteResult and ReadResult. The kResults hooks run these two over the list
// and also free it, while the other response fields are ordinary optional rows. Reading a result
// is strict: one unknown word fails the whole response.
constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, well_known_ip, "WellKnownIP", APM_REQ_PATH("WellKnownIP"), Required, nullptr),
    APM_TEXT(Req, stun_server, "StunServer", APM_REQ_PATH("StunServer"), Required, nullptr),
    APM_TEXT(Req, echo_server, "EchoServer", APM_REQ_PATH("EchoServer"), Required, nullptr),
    APM_INT(Req, echo_port, "EchoPort", APM_REQ_PATH("EchoPort"), Required, 0),
    APM_INT(Req, timeout, "Timeout", APM_REQ_PATH("Timeout"), Required, 0),
    APM_TEXT(Req, acct_mgmt_server, "AcctMgmtServer", APM_REQ_PATH("AcctMgmtServer"), Optional, ""),
};

// Gives start values to the port and the timeout only; the three required server texts are left to
// the caller.
void RequestDefaults(void *record) {
    auto *r = static_cast<Req *>(record);
    r->echo_port = 50505;
    r->timeout = 10000;
}

const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, RequestDefaults};

// Words ignoring letter case; a text outside a table fails the read, a value
// outside it writes no element.
constexpr ApmWord kErrorWords[] = {
    {0, "ND_E_NO_ERROR"},
    {1, "ND_E_TEST_NOT_RUN"},
    {2, "ND_E_NO_INTERFACE"},
    {3, "ND_E_NO_INTERFACE_WITH_GATEWAY"},
    {4, "ND_E_NO_INTERFACE_WITH_ROUTE"},
    {5, "ND_E_TIMEOUT"},
    {6, "ND_E_CANT_ICMP"},
    {7, "ND_E_CANT_RESOLVE_HALYN_UDP_SERVER"},
    {8, "ND_E_CANT_RESOLVE_ROOT_DNS_SERVER"},
    {9, "ND_E_CANT_CONVERT_LOCAL_IP_ADDRESS"},
    {10, "ND_E_CANT_CONTACT_STUN_SERVER_ON_UDP_PORT_3478"},
    {11, "ND_E_CANT_CREATE_TCP_SOCKET"},
    {12, "ND_E_CANT_LOAD_ICMP_LIBRARY"},
    {13, "ND_E_CANT_FIND_SENDECHO2_PROCADDR"},
    {14, "ND_E_CANT_CONNECT_TO_ECHO_SERVER"},
    {15, "ND_E_ECHO_SERVER_LOGIN_SEND_FAILED"},
    {16, "ND_E_ECHO_SERVER_LOGIN_RECV_FAILED"},
    {17, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_STATUS"},
    {18, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_FAILED_STATUS"},
    {19, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SESSIONID"},
    {20, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_SIPPORT"},
    {21, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTP"},
    {22, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_AUDIORTCP"},
    {23, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTP"},
    {24, "ND_E_ECHO_SERVER_LOGIN_RESPONSE_MISSING_VIDEORTCP"},
    {25, "ND_E_ECHO_SERVER_CANT_ALLOCATE_SIP_SOCKET"},
    {26, "ND_E_ECHO_SERVER_CANT_ALLOCATE_MEDIA_SOCKET"},
    {27, "ND_E_ECHO_SERVER_SIP_UDP_SEND_FAILED"},
    {28, "ND_E_ECHO_SERVER_SIP_UDP_RECV_FAILED"},
    {29, "ND_E_ECHO_SERVER_SIP_TCP_SEND_FAILED"},
    {30, "ND_E_ECHO_SERVER_SIP_TCP_RECV_FAILED"},
    {31, "ND_E_ECHO_SERVER_SIP_NO_UDP_OR_TCP"},
    {32, "ND_E_ECHO_SERVER_SIP_NO_UDP"},
    {33, "ND_E_ECHO_SERVER_SIP_NO_TCP"},
    {34, "ND_E_ECHO_SERVER_SIP_MALFORMED_TCP_PACKET"},
    {35, "ND_E_ECHO_SERVER_SIP_UDP_DIFFERENT_LENGTH"},
    {36, "ND_E_ECHO_SERVER_SIP_UDP_DATA_DIFFERENT"},
    {37, "ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT"},
    {38, "ND_E_ECHO_SERVER_SIP_TCP_PACKETS_DIFFERENT_SIZE"},
    {39, "ND_E_ECHO_SERVER_LOGIN_RECV_FAILED_TIMEOUT"},
    {40, "ND_E_ECHO_SERVER_TCP_SET_ASYNC_FAILED"},
    {41, "ND_E_ECHO_SERVER_UDP_SET_ASYNC_FAILED"},
    {42, "ND_E_ECHO_SERVER_CANT_RESOLVE_NAME"},
};
// 43 words cover the codes 0 to 42, so the count has to follow the table. "nd_e_timeout" reads as
// 5, since letter case is ignored. The last true makes an unknown word an error instead of a
// fallback to 0, which would look like ND_E_NO_ERROR.
constexpr ApmWords kErrors{kErrorWords, 43, nullptr, false, 0, false, true};
constexpr ApmWord kTestWords[] = {
    {0, "ND_TEST_LOCATE_INTERFACE"},
    {1, "ND_TEST_PING_GATEWAY"},
    {2, "ND_TEST_DNS"},
    {3, "ND_TEST_STUN"},
    {4, "ND_TEST_ECHO"},
    {5, "ND_TEST_ECHO_SIP_FIRST_PORT"},
    {6, "ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_REQUEST"},
    {7, "ND_TEST_ECHO_SIP_FIRST_PORT_INVITE_RESPONSE"},
    {8, "ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_REQUEST"},
    {9, "ND_TEST_ECHO_SIP_FIRST_PORT_REGISTER_RESPONSE"},
    {10, "ND_TEST_ECHO_SIP_SECOND_PORT"},
    {11, "ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_REQUEST"},
    {12, "ND_TEST_ECHO_SIP_SECOND_PORT_INVITE_RESPONSE"},
    {13, "ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_REQUEST"},
    {14, "ND_TEST_ECHO_SIP_SECOND_PORT_REGISTER_RESPONSE"},
    {15, "ND_TEST_ECHO_MEDIA"},
    {16, "ND_TEST_ECHO_MEDIA_LARGE_PACKET"},
};
// Same strictness as kErrors, here for 17 words and the values 0 to 16; a fallback to 0 would pass
// for ND_TEST_LOCATE_INTERFACE.
constexpr ApmWords kTests{kTestWords, 17, nullptr, false, 0, false, true};

void WriteResult(const XmlElement &item, const hn_connectivity_test_result &r) {
    AddChildNode(item, "Info", safe_str(r.info));
    // ApmWordOf gives null for a code outside the table, and the element is then left out rather
    // than written with a made-up word.
    if (const char *w = ApmWordOf(kErrors, r.error_code)) AddChildNode(item, "ErrorCode", w);
    if (const char *w = ApmWordOf(kTests, r.test_type)) AddChildNode(item, "TestType", w);
}

// The outcome first, then the type the entry is created with, then Info.
uint32_t ReadResult(const XmlElement &item, hn_connectivity_test_result *&out) {
    // Both words are decoded into locals first, so a bad one returns before an entry exists and
    // out stays untouched.
    String text;
    int error = 0;
    int type = 0;
    if (uint32_t e = item.XPathGetValue("ErrorCode/text()", text).GetError()) return e;
    if (uint32_t e = ApmReadWord(kErrors, text.c_str(), error)) return e;
    if (uint32_t e = item.XPathGetValue("TestType/text()", text).GetError()) return e;
    if (uint32_t e = ApmReadWord(kTests, text.c_str(), type)) return e;
    // The type is an argument of the creation, which is why TestType has to be read before this
    // point. The cast is within the table's range because an unknown word has already returned.
    hn_connectivity_test_result_create_internal(&out, static_cast<ND_TEST_TYPE>(type));
    if (!HN_CHECK(out != nullptr, "result != NULL")) return HalynSystem::kErrorNoReason;
    // From here on the entry already sits in the caller's slot, so an error in Info leaves it
    // there to be freed with the list.
    if (uint32_t e = item.XPathGetValue("Info/text()", text).GetError()) return e;
    // Frees the text the entry holds from its creation before the pointer is replaced, which would
    // otherwise leak it.
    hn_free_internal(out->info);
    // A copy is needed because text is a local that ends with this call.
    out->info = safe_strdup(text.c_str());
    out->error_code = static_cast<ND_ERROR>(error);
    return 0;
}

// Three lambdas in the order write, read, free. They capture nothing, so they convert to plain
// function pointers and can sit in a constexpr object; everything they need comes through the
// record pointer.
constexpr ApmCustom kResults{
    [](const void *r, const XmlElement &at) {
        auto *x = static_cast<const Resp *>(r);
        // The true keeps the TestResults element in place for an empty list, as the reader below
        // requires it.
        WriteItems(at, "TestResults", "TestResult", x->test_results, x->test_result_count, true, WriteResult);
    },
    [](void *r, const XmlElement &start) -> uint32_t {
        auto *x = static_cast<Resp *>(r);
        HalynSystem::MethodResult<HalynSystem::XmlNode> holder = start.XPathGetNode("//Response/Results/TestResults");
        // An absent container ends the read with an error, while an empty one goes on with n = 0.
        if (holder.GetError()) return holder.GetError();
        HalynSystem::XmlNodeSet items = start.XPathGetNodeSet("//Response/Results/TestResults/TestResult").GetValue();
        const int n = static_cast<int>(items.u_get_nb_node_in_set());
        hn_connectivity_test_results_create_internal(n, &x->test_results);
        // A null list is an error only when there are results to store.
        if (n > 0 && !HN_CHECK(x->test_results != nullptr, "list != NULL")) return HalynSystem::kErrorNoReason;
        // Set before the loop so that the free hook knows the full length even after a failure.
        // With 3 results and a bad second one, slot 0 is filled, the read returns the error and
        // the count stays 3.
        x->test_result_count = n;
        for (int i = 0; i < n; ++i)
            if (uint32_t e =
                    ReadResult(items.XNp_get_node_in_set(static_cast<unsigned int>(i)).ToElement(), x->test_results[i]))
                return e;
        return 0;
    },
    [](void *r) {
        auto *x = static_cast<Resp *>(r);
        hn_connectivity_test_results_free_internal(x->test_results, x->test_result_count);
        // The record outlives its list, so the pointer and the count are cleared together and no
        // longer refer to freed entries.
        x->test_results = nullptr;
        x->test_result_count = 0;
    },
};

// The element name also serves as the path below the results, so the two cannot drift apart:
// OPT_INT(rtp_port, "RtpPort") looks for RtpPort and falls back to 0. Both helpers are undefined
// again after the table.
#define OPT_TEXT(m, name) APM_TEXT(Resp, m, name, APM_RESP_PATH(name), Optional, "")
#define OPT_INT(m, name) APM_INT(Resp, m, name, APM_RESP_PATH(name), Optional, 0)
// The list comes first and is the strict part; an absent server or port reads as "" or 0 and
// raises no error.
constexpr ApmField kResponseFields[] = {
    APM_CUSTOM(kResults),
    OPT_TEXT(well_known_ip, "WellKnownIP"),
    OPT_TEXT(stun_server, "StunServer"),
    OPT_TEXT(echo_server, "EchoServer"),
    OPT_INT(echo_port, "EchoPort"),
    OPT_INT(timeout, "Timeout"),
    OPT_INT(first_sip_port, "FirstSipPort"),
    OPT_INT(second_sip_port, "SecondSipPort"),
    OPT_INT(rtp_port, "RtpPort"),
    OPT_INT(rtcp_port, "RtcpPort"),
};
#undef OPT_TEXT
#undef OPT_INT

// The servers and ports come back even when the test failed as a whole.
ApmRecordDesc MakeResponse() {
    ApmRecordDesc d{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};
    d.resultsAlways = true;
    return d;
}
// MakeResponse is not constexpr, so this object may be filled during static initialisation; static
// initialisers in other source files must not count on it being ready.
const ApmRecordDesc kResponse = MakeResponse();

}  // namespace

APM_REQUEST_TYPE(aux_connectivity_info, kRequest)
APM_RESPONSE_TYPE(aux_connectivity_info, kResponse, false)
