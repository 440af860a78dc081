// Shared fixtures of the record tests: a counting allocator installed through
// the allocator hooks, a capture of logged contract checks, an environment
// guard, and file helpers for the golden texts.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "halyn.system/Log.h"
#include "halyn/halyn.h"
#include "hnintercept/HncMemoryallocator.h"
#include "support/LogCapture.h"

namespace apmtest {

// Counts the blocks handed out through the hooks; can be told to refuse.
struct CountingHooks {
    static std::atomic<long> &Live() {
        static std::atomic<long> n{0};
        return n;
    }
    // Refuse every request of exactly this size (0: refuse none).
    static std::atomic<size_t> &RefuseSize() {
        static std::atomic<size_t> n{0};
        return n;
    }
    static void *Malloc(size_t size) {
        if (size != 0 && size == RefuseSize().load()) return nullptr;
        void *p = std::malloc(size ? size : 1);
        if (p) ++Live();
        return p;
    }
    static void Free(void *p) {
        if (!p) return;
        --Live();
        std::free(p);
    }
    static void *Realloc(void *p, size_t size) {
        if (!p) return Malloc(size);
        return std::realloc(p, size ? size : 1);
    }
    static void *Calloc(size_t count, size_t size) {
        void *p = std::calloc(count ? count : 1, size ? size : 1);
        if (p) ++Live();
        return p;
    }
};

// Installs the counting hooks for the lifetime of the fixture; every block
// must be back when the test ends.
class CountingAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        HalynSystem::Log::GetInstance();  // made before the hooks: it outlives them
        CountingHooks::Live() = 0;
        CountingHooks::RefuseSize() = 0;
        hn_sdk_config config{};
        config.malloc_hook = CountingHooks::Malloc;
        config.free_hook = CountingHooks::Free;
        config.realloc_hook = CountingHooks::Realloc;
        config.calloc_hook = CountingHooks::Calloc;
        ASSERT_EQ(0, hn_memory_install_hooks(&config));
    }
    void TearDown() override {
        CountingHooks::RefuseSize() = 0;
        EXPECT_EQ(0, CountingHooks::Live()) << "blocks still outstanding";
        hn_memory_clear_hooks();
    }
    static long Outstanding() { return CountingHooks::Live().load(); }
};

// Sets or unsets an environment variable and restores it; single-threaded
// tests only.
class EnvGuard {
public:
    EnvGuard(const char *name, const char *value) : m_name(name) {
        const char *old = std::getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard() {
        if (m_had)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name, m_old;
    bool m_had = false;
};

inline std::string Golden(const std::string &name) {
    std::ifstream in(std::string(HALYN_SOURCE_DIR) + "/tests/sdk/ApiMessages/golden/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Takes a library-allocator text and releases it.
inline std::string Take(char *text) {
    std::string s = text ? text : "<null>";
    hn_free(text);
    return s;
}

}  // namespace apmtest

namespace apmtest {

// True when xmllint accepts the text as well-formed XML (skips the check
// when xmllint is not installed).
inline ::testing::AssertionResult WellFormed(const std::string &xml) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return ::testing::AssertionSuccess();
    char path[] = "/tmp/halyn-apm-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return ::testing::AssertionFailure() << "no temporary file";
    ssize_t written = write(fd, xml.data(), xml.size());
    close(fd);
    std::string command = std::string("xmllint --noout ") + path + " 2>/dev/null";
    int rc = std::system(command.c_str());
    unlink(path);
    if (written != static_cast<ssize_t>(xml.size())) return ::testing::AssertionFailure() << "short write";
    if (rc != 0) return ::testing::AssertionFailure() << "xmllint refuses: " << xml;
    return ::testing::AssertionSuccess();
}

}  // namespace apmtest

namespace apmtest {

// Reads a request or response text through the C interface; holds the record
// (released with it) and the error text ("" when none).
template <bool Response>
struct MessageRead {
    void *record = nullptr;
    std::string error;
    explicit MessageRead(const std::string &text) {
        char *e = nullptr;
        if (Response)
            hn_xml_to_response(text.c_str(), &record, &e);
        else
            hn_xml_to_request(text.c_str(), &record, &e);
        error = e ? e : "";
        hn_free(e);
    }
    ~MessageRead() {
        if (Response)
            destroy_resp(static_cast<hn_resp_base *>(record));
        else
            destroy_req(static_cast<hn_req_base *>(record));
    }
    template <typename T>
    T *As() const {
        return static_cast<T *>(record);
    }
};
using RequestRead = MessageRead<false>;
using ResponseRead = MessageRead<true>;

inline std::string RequestText(void *request) {
    char *xml = nullptr;
    hn_request_to_xml(request, &xml);
    return Take(xml);
}
inline std::string ResponseText(void *response) {
    char *xml = nullptr;
    hn_response_to_xml(response, &xml);
    return Take(xml);
}

// The request text of a type with its body in place of the golden's.
inline std::string Req(const char *action, const std::string &body) {
    return std::string("<Request requestId=\"r\" action=\"") + action + "\">" + body + "</Request>";
}

}  // namespace apmtest
