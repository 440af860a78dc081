// The command handler's client event statistics: the bucket bound before
// each dispatch, flushes to the event web client, and the file that carries
// unposted statistics from one run to the next.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "halyn.api/CommandHandler.h"
#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/FileOutputStream.h"
#include "halyn.system/FilePath.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/IFileStream.h"
#include "halyn.system/Log.h"
#include "halyn.system/Path.h"
#include "halyn.system/platform.h"

using HalynCore::EventAggregator;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynApi {
namespace {

std::atomic<HalynSystem::DateTime (*)()> g_eventClock{nullptr};

// A file name of its own: nothing that leaves the folder or hides.
bool PlainName(const String &name) {
    if (name.empty() || name.length() > 64) return false;
    const char *p = name.c_str();
    if (p[0] == '.') return false;
    for (size_t i = 0; i < name.length(); ++i) {
        const char c = p[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

String WithoutExtension(const String &name) {
    std::string s(name.c_str(), name.length());
    size_t dot = s.rfind('.');
    if (dot != std::string::npos && dot > 0) s.resize(dot);
    return String(s.c_str());
}

// Every "http://", then every "https://", "www.", "/api2" and "/" taken
// out, in that order.
String ServerName(const char *server) {
    std::string s = server ? server : "";
    for (const char *part : {"http://", "https://", "www.", "/api2", "/"}) {
        const size_t n = std::strlen(part);
        for (size_t at; (at = s.find(part)) != std::string::npos;) s.erase(at, n);
    }
    return String(s.c_str());
}

}  // namespace

HalynSystem::DateTime CommandHandler::EventNow() {
    auto now = g_eventClock.load();
    return now ? now() : HalynSystem::DateTime::GetNow();
}

void CommandHandler::SetEventClockForTesting(HalynSystem::DateTime (*now)()) { g_eventClock.store(now); }

void CommandHandler::CheckEventBuckets() {
    if (m_eventAggregator.IsNull() || m_eventAggregator->GetTotalBuckets() < kMaxEventBuckets) return;
    if (m_eventWebClient) {
        FlushCurrentEvents();
        return;
    }
    // Nobody will post them: keep the newest periods within the bound rather
    // than grow for the life of the process.
    while (m_eventAggregator->GetTotalBuckets() >= kMaxEventBuckets && m_eventAggregator->DropOldestPeriod()) {
    }
}

void CommandHandler::FlushCurrentEvents() {
    if (!m_eventWebClient || m_eventAggregator.IsNull() || m_eventAggregator->GetPeriodCount() == 0) return;
    SmartPtr<EventAggregator> next = EventAggregator::Create(m_sessionId);
    next->m_applicationId = m_eventAggregator->m_applicationId;
    next->m_userAgentSuffix = m_eventAggregator->m_userAgentSuffix;
    next->m_realm = m_eventAggregator->m_realm;
    Flush(m_eventAggregator);
    m_eventAggregator = next;
}

void CommandHandler::Flush(const SmartPtr<EventAggregator> &aggregator) {
    if (!m_eventWebClient || aggregator.IsNull()) return;
    // Fire and forget: the post takes what it needs during the call.
    m_eventWebClient->BeginPostEvents(*aggregator, m_samplingRate, HalynSystem::AsyncCallbackPtr(),
                                      HalynSystem::SharedStaObjectPtr());
}

void CommandHandler::OnPostEventsCompleted(const HalynSystem::AsyncResultPtr &result) {
    if (!m_eventWebClient || result.IsNull()) return;
    HalynSystem::VoidMethodResult vr = m_eventWebClient->EndPostEvents(result);
    if (vr.Failed()) {
        HN_LOG_ERROR("Failed to post events - " << HalynSystem::ArgList(HN_NAMED_ARG("vr", vr.GetError())));
    } else {
        HN_LOG_WARNING("Events posted successfully");
    }
}

String CommandHandler::GetEventLogFolder() {
    // The application data folder is already the library's own "Halyn".
    HalynSystem::FilePath folder = HalynSystem::Path::GetApplicationDataFolder();
    if (folder.IsEmpty()) return String();
    HalynSystem::os_mkdir(folder.GetValue().c_str(), HalynSystem::os_private_folder_mode);
    folder.Append("EventLogs");
    HalynSystem::os_mkdir(folder.GetValue().c_str(), HalynSystem::os_private_folder_mode);
    return folder.GetValue();
}

String CommandHandler::GetEventLogFilename(const String &userAgentId) {
    if (PlainName(userAgentId)) return userAgentId + ".txt";
    String exe = WithoutExtension(HalynSystem::GetProcessName());
    if (!PlainName(exe)) exe = "Halyn";
    return exe + ".txt";
}

String CommandHandler::GetEventLogFilename() const {
    return GetEventLogFilename(m_eventAggregator.IsNull() ? String() : m_eventAggregator->m_userAgentSuffix);
}

void CommandHandler::SetEventHeaders(const char *application, const char *userAgentId, const char *accountServer) {
    if (m_eventAggregator.IsNull()) return;
    m_eventAggregator->m_applicationId = application ? application : "";
    m_eventAggregator->m_userAgentSuffix = userAgentId ? userAgentId : "";
    m_eventAggregator->m_realm = ServerName(accountServer);
}

void CommandHandler::OnClientInitializedForEvents(const HalynWeb::PreLoginConfigurationPtr &prelogin,
                                                  bool reportEvents) {
    if (!reportEvents || prelogin.IsNull()) return;
    m_eventWebClient = HalynWeb::WebClient::Create(prelogin->m_tamselUrl,
                                                   HalynSystem::HttpConnectionPool::GetBackgroundTransferInstance(),
                                                   HalynSystem::HttpCookieManager::Create(), String(), 0);
    m_samplingRate = prelogin->m_tamselSampleRate;
    if (prelogin->m_tamselPersistentEventLogs) ReloadSavedEvents();
}

String CommandHandler::GetEventLogPath() const {
    const String folder = GetEventLogFolder();
    if (folder.empty()) return String();
    HalynSystem::FilePath path(folder);
    path.Append(GetEventLogFilename());
    return path.GetValue();
}

void CommandHandler::SaveEvents() {
    if (!m_eventWebClient || m_eventAggregator.IsNull() || m_eventAggregator->GetPeriodCount() == 0) return;
    const String path = GetEventLogPath();
    HalynSystem::FileOutputStream out;
    int error = path.empty() ? ENOENT : out.OpenPrivate(path);
    if (error != 0) {
        HN_LOG_ERROR("Unable to open file " << path << " for writing. " << std::strerror(error));
        return;
    }
    m_eventAggregator->Write(out);
    out.Close();
}

void CommandHandler::ReloadSavedEvents() {
    const String path = GetEventLogPath();
    if (path.empty()) return;
    // Only a regular file of ours of a sane size: a link planted there is
    // not followed, a device or a huge file not read.
    int fd;
    int error = HalynSystem::open_private_file_for_reading(path.c_str(), kMaxEventLogBytes, &fd);
    if (error == EINVAL || error == EFBIG) {
        HN_LOG_WARNING("Saved statistics not read: " << path << " is not a regular file within its size bound");
        return;
    }
    if (error != 0) return;
    HalynSystem::IFileStream in;
    in.adopt(fd);
    if (!in.is_open()) return;
    SmartPtr<EventAggregator> saved = EventAggregator::Create();
    if (saved->Read(in)) {
        Flush(saved);
    } else {
        HN_LOG_ERROR("Unable to read file " << path);
    }
    in.close();
    HalynSystem::FilePath(path).DeleteFile();
}

}  // namespace HalynApi
