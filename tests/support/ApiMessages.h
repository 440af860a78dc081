// Issuing requests and taking messages through the exported functions, with
// bounded waits. Header only: the tests that use it link the library's C
// interface.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halyn/halyn.h"
#include "support/Net.h"

namespace HalynTest {

// Replaces a record's text field with a library copy of text; null clears
// it.
inline void SetText(char *&field, const char *text) {
    hn_free(field);
    field = text ? hn_strdup(text) : nullptr;
}

// A connector's ports drawn below the ephemeral ones (ConnectorPorts).
inline void UseConnectorPorts(hn_req_connector_create &c) {
    const PortRange ports = ConnectorPorts();
    c.minimum_port = ports.low;
    c.maximum_port = ports.high;
}

// A request record with its defaults, from its exported create function.
template <class TReq>
TReq *Make(void (*create)(TReq **)) {
    TReq *r = nullptr;
    create(&r);
    return r;
}

// The messages that arrive within boundMs; once atLeast have come, waits
// settleMs more for strays.
inline std::vector<hn_message_base *> CollectMessages(size_t atLeast, int boundMs = 5000, int settleMs = 100) {
    std::vector<hn_message_base *> got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    auto settle = std::chrono::steady_clock::time_point::max();
    while (std::chrono::steady_clock::now() < deadline && std::chrono::steady_clock::now() < settle) {
        hn_message_base *m = nullptr;
        if (hn_get_message(&m) == 0 && m) {
            got.push_back(m);
            if (got.size() >= atLeast) settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
}

inline void ReleaseMessages(std::vector<hn_message_base *> &messages) {
    for (hn_message_base *m : messages) hn_destroy_message(m);
    messages.clear();
}

// Issues the request and returns its only response (the caller releases
// it), or null after a failed expectation.
inline hn_resp_base *AnswerOf(hn_req_base *request) {
    EXPECT_EQ(0, hn_issue_request(request));
    std::vector<hn_message_base *> got = CollectMessages(1);
    EXPECT_EQ(1u, got.size());
    if (got.size() != 1 || got[0]->type != msg_response) {
        ReleaseMessages(got);
        return nullptr;
    }
    return reinterpret_cast<hn_resp_base *>(got[0]);
}

struct Outcome {
    int returnCode;
    int statusCode;
    std::string text;
};

inline Outcome OutcomeOf(hn_req_base *request) {
    hn_resp_base *r = AnswerOf(request);
    if (!r) return {-1, -1, ""};
    Outcome o{r->return_code, r->status_code, r->status_string ? r->status_string : ""};
    hn_destroy_message(&r->message);
    return o;
}

// The next event of the type within boundMs (the caller releases it); other
// messages on the way are released.
inline hn_evt_base *NextEvent(int type, int boundMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < deadline) {
        hn_message_base *m = nullptr;
        if (hn_get_message(&m) == 0 && m) {
            if (m->type == msg_event && static_cast<int>(reinterpret_cast<hn_evt_base *>(m)->type) == type)
                return reinterpret_cast<hn_evt_base *>(m);
            hn_destroy_message(m);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return nullptr;
}

// Every message taken, kept (and released) until the object goes, so that
// a test of several accounts can wait for the response or event it wants
// while others arrive on the way; each message is handed out once.
class KeptMessages {
public:
    KeptMessages() = default;
    ~KeptMessages() {
        for (hn_message_base *m : m_all) hn_destroy_message(m);
    }
    KeptMessages(const KeptMessages &) = delete;
    KeptMessages &operator=(const KeptMessages &) = delete;

    // Issues the request; its response, or null after boundMs. With no
    // request: the next response of one issued before.
    hn_resp_base *Issue(hn_req_base *request, int boundMs = 20000) {
        int type = request ? request->type : -1;
        if (request) {
            EXPECT_EQ(0, hn_issue_request(request));
        }
        return reinterpret_cast<hn_resp_base *>(WaitFor(
            [&](hn_message_base *m) {
                return m->type == msg_response &&
                       (type < 0 || static_cast<int>(reinterpret_cast<hn_resp_base *>(m)->type) == type);
            },
            boundMs));
    }
    // The first event of the type that match accepts (any when null), or
    // null after boundMs.
    template <class TEvent>
    TEvent *Event(int type, const std::function<bool(const TEvent &)> &match = nullptr, int boundMs = 10000) {
        return reinterpret_cast<TEvent *>(WaitFor(
            [&](hn_message_base *m) {
                if (m->type != msg_event || static_cast<int>(reinterpret_cast<hn_evt_base *>(m)->type) != type)
                    return false;
                return !match || match(*reinterpret_cast<TEvent *>(m));
            },
            boundMs));
    }

protected:
    // The first message not found before that matches, taken now or
    // earlier; null after boundMs. HALYN_TRACE_MESSAGES prints each as XML.
    hn_message_base *WaitFor(const std::function<bool(hn_message_base *)> &match, int boundMs) {
        for (size_t i = 0; i < m_all.size(); ++i)
            if (!m_found[i] && match(m_all[i])) return Found(i);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (std::chrono::steady_clock::now() < deadline) {
            hn_message_base *m = nullptr;
            if (hn_get_message(&m) == 0 && m) {
                if (getenv("HALYN_TRACE_MESSAGES")) Trace(m);
                m_all.push_back(m);
                m_found.push_back(false);
                if (match(m)) return Found(m_all.size() - 1);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nullptr;
    }
    hn_message_base *Found(size_t i) {
        m_found[i] = true;
        return m_all[i];
    }
    static void Trace(hn_message_base *m) {
        char *xml = nullptr;
        if (m->type == msg_response)
            hn_response_to_xml(m, &xml);
        else
            hn_event_to_xml(m, &xml);
        fprintf(stderr, "%s\n", xml ? xml : "?");
        hn_free(xml);
    }
    // In arrival order.
    std::vector<hn_message_base *> m_all;
    std::vector<bool> m_found;
};

}  // namespace HalynTest
