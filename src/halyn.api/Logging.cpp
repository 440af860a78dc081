#include "halyn.api/Logging.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "halyn.api/CommandHandler.h"
#include "halyn.api/Lifecycle.h"
#include "halyn.api/Module.h"
#include "halyn.system/FileLogProvider.h"
#include "halyn.system/Time.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.system/platform.h"
#include "sdk/ApiMessages/Common/ApmSecretKeys.h"

using HalynSystem::String;

namespace HalynApi {
namespace {

// Guards the two pointers only. Providers are made and destroyed outside
// it: they take the log's lock, which a log callback that changes the set-up
// already holds when it comes here.
std::mutex g_providerLock;
CallbackLogObserver *g_callbackProvider = nullptr;
HalynSystem::FileLogProvider *g_fileProvider = nullptr;
std::atomic<bool> g_usingPreferred{false};

template <class TProvider>
TProvider *Swap(TProvider *&slot, TProvider *replacement) {
    std::lock_guard<std::mutex> guard(g_providerLock);
    TProvider *old = slot;
    slot = replacement;
    return old;
}

void InstallCallback(CallbackLogObserver *observer) { delete Swap(g_callbackProvider, observer); }

}  // namespace

CallbackLogObserver::CallbackLogObserver(CookieLogCallback callback, void *cookie)
    : m_cookieCallback(callback), m_cookie(cookie) {
    HalynSystem::Log::RegisterLogProvider(this);
}

CallbackLogObserver::CallbackLogObserver(ThreeStringLogCallback callback) : m_threeStringCallback(callback) {
    HalynSystem::Log::RegisterLogProvider(this);
}

CallbackLogObserver::~CallbackLogObserver() { HalynSystem::Log::UnregisterLogProvider(this); }

// The application's callback may replace or remove this observer, which is
// then destroyed before the callback returns: nothing of it is touched after.
void CallbackLogObserver::WriteLine(const String &timeText, uint32_t threadId, uint32_t level, const char *file,
                                    int line, const char *function, const String &message) {
    const char *fn = function ? function : "";
    if (m_threeStringCallback) {
        String levelName = HalynSystem::LogMaskToString(level);
        std::string text = "0";
        text += timeText.c_str();
        text += ' ';
        text += std::to_string(threadId);
        text += ' ';
        text += levelName.c_str();
        text += ' ';
        text += file ? file : "";
        text += ' ';
        text += std::to_string(line);
        text += ' ';
        text += fn;
        text += ' ';
        text.append(message.c_str(), message.size());
        m_threeStringCallback(fn, levelName.c_str(), text.c_str());
    } else if (m_cookieCallback) {
        std::string source = fn;
        source += '(';
        source += std::to_string(line);
        source += ')';
        m_cookieCallback(m_cookie, HalynSystem::LogMaskToInt(level), source.c_str(), message.c_str());
    }
}

uint32_t ConvertLogLevel(int level) {
    switch (level) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 7;
    case 4:
        return 15;
    default:
        return level > 4 ? 127 : 0;
    }
}

void RegisterLoggingInitialization(int level, void *cookie, CookieLogCallback callback) {
    RunSetInternalLogLevels(level);
    Module::Instance()->SetLogMasksForAllModules(ConvertLogLevel(level));
    InstallCallback(new CallbackLogObserver(callback, cookie));
    g_usingPreferred.store(true);
}

void RegisterLoggingInitialization(int target, const char *folder, const char *prefix, const char *suffix, int level,
                                   ThreeStringLogCallback callback) {
    if (target == 0 || level == -1) {
        UnregisterLoggingInitialization();
        return;
    }
    RunSetInternalLogLevels(level);
    Module::Instance()->SetLogMasksForAllModules(ConvertLogLevel(level));
    if (target == 1 || target == 3) {
        delete Swap(g_fileProvider,
                    new HalynSystem::FileLogProvider(String(folder ? folder : ""), String(prefix ? prefix : ""),
                                                     String(suffix ? suffix : "")));
    }
    if (target == 2 || target == 3) InstallCallback(new CallbackLogObserver(callback));
    g_usingPreferred.store(true);
}

void CommandHandler::RegisterLoggingInitialization(const char *folder, const char *prefix, const char *suffix,
                                                   int level) {
    // The application's own registration wins over any connector's.
    if (UsingPreferredLogManagementApi()) return;
    Module::Instance()->SetLogMasksForAllModules(ConvertLogLevel(level));
    String where(folder ? folder : "");
    if (where.empty()) where = HalynSystem::get_logs_directory();
    delete Swap(g_fileProvider, new HalynSystem::FileLogProvider(where, String(prefix ? prefix : ""),
                                                                 String(suffix ? suffix : "")));
    HN_LOG(HalynSystem::LogInfo, "Done.");
}

void UnregisterLoggingInitialization() {
    delete Swap(g_callbackProvider, static_cast<CallbackLogObserver *>(nullptr));
    delete Swap(g_fileProvider, static_cast<HalynSystem::FileLogProvider *>(nullptr));
}

bool UsingPreferredLogManagementApi() { return g_usingPreferred.load(); }

bool HasCallbackProvider() {
    std::lock_guard<std::mutex> guard(g_providerLock);
    return g_callbackProvider != nullptr;
}

bool HasFileProvider() {
    std::lock_guard<std::mutex> guard(g_providerLock);
    return g_fileProvider != nullptr;
}

// Masking.

namespace {

bool IsNameChar(char c) { return c && !std::isspace(static_cast<unsigned char>(c)) && c != '/' && c != '>'; }

bool IsSecretName(const char *name, size_t length) {
    const char *colon = static_cast<const char *>(memrchr(name, ':', length));
    if (colon) {
        length -= static_cast<size_t>(colon + 1 - name);
        name = colon + 1;
    }
    for (const char *key : kStripPasswordKeys) {
        if (std::strlen(key) == length && strncasecmp(key, name, length) == 0) return true;
    }
    return false;
}

// End of the tag that starts at i (the index of its '>'), skipping quoted
// attribute values; npos when the tag never ends.
size_t TagEnd(const std::string &s, size_t i) {
    char quote = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

bool SameLocalName(const char *a, size_t na, const char *b, size_t nb) {
    auto local = [](const char *&p, size_t &n) {
        if (const char *colon = static_cast<const char *>(memrchr(p, ':', n))) {
            n -= static_cast<size_t>(colon + 1 - p);
            p = colon + 1;
        }
    };
    local(a, na);
    local(b, nb);
    return na == nb && strncasecmp(a, b, na) == 0;
}

}  // namespace

String StripPassword(const String &xml) {
    std::string s(xml.c_str(), xml.size());
    size_t i = 0;
    while ((i = s.find('<', i)) != std::string::npos) {
        size_t nameStart = i + 1;
        if (nameStart >= s.size() || s[nameStart] == '/' || s[nameStart] == '!' || s[nameStart] == '?') {
            ++i;
            continue;
        }
        size_t nameEnd = nameStart;
        while (nameEnd < s.size() && IsNameChar(s[nameEnd])) ++nameEnd;
        size_t end = TagEnd(s, nameEnd);
        if (end == std::string::npos) break;
        if (!IsSecretName(s.data() + nameStart, nameEnd - nameStart) || s[end - 1] == '/') {
            i = end + 1;
            continue;
        }
        // The next closing tag of the same local name.
        size_t contentStart = end + 1, close = contentStart, closeEnd = std::string::npos;
        while ((close = s.find("</", close)) != std::string::npos) {
            size_t cn = close + 2, ce = cn;
            while (ce < s.size() && IsNameChar(s[ce])) ++ce;
            size_t gt = ce;
            while (gt < s.size() && std::isspace(static_cast<unsigned char>(s[gt]))) ++gt;
            if (gt < s.size() && s[gt] == '>' &&
                SameLocalName(s.data() + nameStart, nameEnd - nameStart, s.data() + cn, ce - cn)) {
                closeEnd = gt;
                break;
            }
            close += 2;
        }
        if (closeEnd == std::string::npos) {
            i = end + 1;
            continue;
        }
        if (close > contentStart) {
            s.replace(contentStart, close - contentStart, "********");
            closeEnd = closeEnd - (close - contentStart) + 8;
        }
        i = closeEnd + 1;
    }
    return String(s.data(), s.size());
}

// Message trace.

String ExpandTracePattern(const char *pattern, unsigned int handle) {
    if (!pattern || !*pattern) return String();
    if (std::strchr(pattern, '/') || std::strstr(pattern, "..")) return String();
    std::string out;
    int conversions = 0;
    for (const char *p = pattern; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        char next = p[1];
        if (next == '%') {
            out += '%';
            ++p;
        } else if (next == 'd' || next == 'u' || next == 'i') {
            if (++conversions > 1) return String();
            out += std::to_string(handle);
            ++p;
        } else {
            return String();
        }
    }
    if (out.empty() || out.size() > 255 || out == ".") return String();
    return String(out.c_str());
}

namespace {

std::mutex g_traceLock;
std::map<std::string, FILE *> g_traceFiles;  // null: the open failed
FILE *g_numberedTrace = nullptr;

FILE *OpenPrivate(const char *name) {
    FILE *file;
    if (int error = HalynSystem::open_private_file(name, &file))
        HN_LOG_ERROR("Unable to open trace file " << name << ": " << std::strerror(error));
    return file;
}

}  // namespace

void LogMessage(hn_message_base *message) {
    const char *qa = std::getenv("HALYN_RUNNING_QA");
    if (!qa || !message) return;
    unsigned int flags = 0;
    FILE *perHandle = nullptr;
    std::lock_guard<std::mutex> guard(g_traceLock);
    if (std::isdigit(static_cast<unsigned char>(qa[0]))) {
        flags = static_cast<unsigned int>(std::strtoul(qa, nullptr, 10));
    } else {
        String name = ExpandTracePattern(qa, message->sdk_handle);
        if (name.size() == 0) return;
        auto at = g_traceFiles.find(name.c_str());
        if (at == g_traceFiles.end()) at = g_traceFiles.emplace(name.c_str(), OpenPrivate(name.c_str())).first;
        perHandle = at->second;
        flags = 1;
    }
    if (!(flags & 7) && !perHandle) return;
    bool oneLine = std::getenv("HALYN_ONE_LINE") != nullptr;
    std::string head = " On Handle " + std::to_string(message->sdk_handle) + "  " +
                       std::to_string(message->create_time_ms) + (oneLine ? "  " : "\r\n");
    String xml = CommandHandler::ToXml(message, true);
    if (!oneLine) xml = HalynSystem::FormatXml(xml);
    std::string body = head + std::string(xml.c_str(), xml.size());
    std::string line = std::string(HalynSystem::DateTime::GetNow().ToUtcString().c_str()) + body;
    if (flags & 1) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (flags & 2) HalynSystem::debugPrint(line.c_str());
    if (flags & 4) {
        if (!g_numberedTrace) {
            using namespace std::chrono;
            long long us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
            std::string name = "halyntrace." + std::to_string(us) + ".xml";
            g_numberedTrace = OpenPrivate(name.c_str());
        }
        if (g_numberedTrace) {
            std::fwrite(line.data(), 1, line.size(), g_numberedTrace);
            std::fputc('\n', g_numberedTrace);
            std::fflush(g_numberedTrace);
        }
    }
    if (perHandle) {
        std::fwrite(body.data(), 1, body.size(), perHandle);
        std::fputs("\n\n", perHandle);
        std::fflush(perHandle);
    }
}

}  // namespace HalynApi
