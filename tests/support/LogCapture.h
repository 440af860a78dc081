// Collects the lines that reach the library's log while it lives (any thread).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.system/Log.h"

namespace HalynTest {

class LogCapture : public HalynSystem::ILogProvider {
public:
    struct Entry {
        uint32_t level;
        std::string function;
        std::string message;
    };

    LogCapture();
    ~LogCapture() override;
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    void WriteLine(const HalynSystem::String &timeText, uint32_t threadId, uint32_t level, const char *file, int line,
                   const char *function, const HalynSystem::String &message) override;

    // Stops collecting before the object goes (idempotent).
    void Stop();

    std::vector<Entry> Entries() const;
    // The messages, in order; with a level, only the lines of that level.
    std::vector<std::string> Lines() const;
    std::vector<std::string> Lines(uint32_t level) const;
    // Every message joined by newlines.
    std::string Text() const;
    size_t Count() const;
    bool Contains(const std::string &text) const;
    size_t CountContaining(const std::string &text) const;
    // True when a contract check on expression was logged.
    bool SawAssert(const std::string &expression) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    bool m_registered = false;
};

}  // namespace HalynTest
