/*
 * Keeps log lines in memory so a test can read and search them. The object registers itself as a
 * log provider when constructed, WriteLine appends an entry per line, and the readers work on that
 * list under one mutex. Stop ends the registration but leaves the entries readable.
 */
#include "support/LogCapture.h"

namespace HalynTest {

LogCapture::LogCapture() {
    HalynSystem::Log::RegisterLogProvider(this);
    m_registered = true;
}

LogCapture::~LogCapture() { Stop(); }

void LogCapture::Stop() {
    if (m_registered) {
        HalynSystem::Log::UnregisterLogProvider(this);
        m_registered = false;
    }
}

void LogCapture::WriteLine(const HalynSystem::String &, uint32_t, uint32_t level, const char *, int,
                           const char *function, const HalynSystem::String &message) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A null function becomes "", since a std::string cannot be built from null; the explicit
    // length keeps message bytes after an embedded NUL.
    m_entries.push_back(Entry{level, function ? function : "", std::string(message.c_str(), message.length())});
}

std::vector<LogCapture::Entry> LogCapture::Entries() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

std::vector<std::string> LogCapture::Lines() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    for (const Entry &e : m_entries) out.push_back(e.message);
    return out;
}

std::vector<std::string> LogCapture::Lines(uint32_t level) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> out;
    for (const Entry &e : m_entries)
        if (e.level == level) out.push_back(e.message);
    return out;
}

std::string LogCapture::Text() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string out;
    for (const Entry &e : m_entries) out += e.message + "\n";
    return out;
}

size_t LogCapture::Count() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}

// Takes no lock here: CountContaining locks m_lock, which is not recursive.
bool LogCapture::Contains(const std::string &text) const { return CountContaining(text) > 0; }

size_t LogCapture::CountContaining(const std::string &text) const {
    std::lock_guard<std::mutex> hold(m_lock);
    size_t n = 0;
    for (const Entry &e : m_entries)
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

bool LogCapture::SawAssert(const std::string &expression) const {
    // The closing quote excludes longer expressions: "n > 0" does not match 'n > 01'.
    return Contains("Assertion Failure - '" + expression + "'");
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}

}  // namespace HalynTest
