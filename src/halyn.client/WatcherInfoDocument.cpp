#include "halyn.client/WatcherInfoDocument.h"

#include "halyn.client/PresenceDocument.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/XmlDocument.h"

using HalynSystem::MethodResult;
using HalynSystem::String;
using HalynSystem::StringStream;
using HalynSystem::Vector;
using HalynSystem::XmlDocument;
using HalynSystem::XmlElement;
using HalynSystem::XmlNodeSet;

namespace HalynClient {

namespace {

// Names may come quoted; one quote is taken from each end.
String Unquote(const String &name) {
    String text = name;
    if (!text.empty() && text.data()[0] == '"') text = text.substr(1);
    if (!text.empty() && text.data()[text.length() - 1] == '"') text = text.substr(0, text.length() - 1);
    return text;
}

}  // namespace

Vector<WatcherInfoDocument::Ptr> WatcherInfoDocument::Read(const String &xml, int index) {
    Vector<Ptr> watchers;
    Ptr list = Ptr::FromNew(new WatcherInfoDocument());
    if (xml.length() > kPresenceMaxBodyBytes) {
        HN_LOG_ERROR("WatcherInfoDocument: body of " << xml.length() << " bytes not read");
        if (index >= 0) watchers.push_back(list);
        return watchers;
    }
    XmlDocument document;
    if (HalynSystem::Parse(document, xml).GetError() != 0) {
        if (index >= 0) watchers.push_back(list);
        return watchers;
    }
    XmlElement root = document.RootElement();
    HalynSystem::VoidMethodResult read = root.XPathGetValue("//watcherinfo/watcher-list/@resource", list->m_resource);
    if (read.GetError() != 0) {
        HN_LOG_ERROR(list->ToString() << " no resource, error " << read.GetError() << " in " << xml);
    } else {
        read = root.XPathGetValue("//watcherinfo/watcher-list/@package", list->m_package);
        if (read.GetError() != 0)
            HN_LOG_ERROR(list->ToString() << " no package, error " << read.GetError() << " in " << xml);
    }

    MethodResult<XmlNodeSet> found = root.XPathGetNodeSet("//watcherinfo/watcher-list/watcher");
    unsigned int count = found.GetError() == 0 ? found.GetValue().u_get_nb_node_in_set() : 0;
    if (count > kWatcherInfoMaxWatchers) {
        HN_LOG_ERROR("WatcherInfoDocument: " << count << " watchers, reading the first " << kWatcherInfoMaxWatchers);
        count = kWatcherInfoMaxWatchers;
    }
    unsigned int first = 0;
    if (index >= 0) {
        if (static_cast<unsigned int>(index) >= count) {
            watchers.push_back(list);  // no such watcher: the list's fields only
            return watchers;
        }
        first = static_cast<unsigned int>(index);
        count = first + 1;
    }
    for (unsigned int i = first; i < count; ++i) {
        XmlElement watcher = found.GetValue().XNp_get_node_in_set(i).ToElement();
        Ptr one = Ptr::FromNew(new WatcherInfoDocument());
        one->m_resource = list->m_resource;
        one->m_package = list->m_package;
        watcher.XPathGetValueDefault("//watcher/@status", one->m_status, "");
        watcher.XPathGetValueDefault("//watcher/@event", one->m_event, "");
        watcher.XPathGetValueDefault("//watcher/@id", one->m_id, "");
        watcher.XPathGetValueDefault("//watcher/@app", one->m_application, "");
        String name;
        watcher.XPathGetValueDefault("//watcher/@name", name, "");
        one->m_displayName = Unquote(name);
        watcher.XPathGetValueDefault("//watcher/text()", one->m_watcher, "");
        watchers.push_back(one);
    }
    return watchers;
}

WatcherInfoDocument::Ptr WatcherInfoDocument::Create2(const String &xml, int index) {
    if (index < 0) return Ptr::FromNew(new WatcherInfoDocument());
    Vector<Ptr> one = Read(xml, index);
    return one.empty() ? Ptr::FromNew(new WatcherInfoDocument()) : one[0];
}

Vector<WatcherInfoDocument::Ptr> WatcherInfoDocument::CreateAll(const String &xml) { return Read(xml, -1); }

bool WatcherInfoDocument::IsPendingPresenceSubscribe() const {
    return m_package == "presence" && m_status == "pending" && m_event == "subscribe";
}

String WatcherInfoDocument::ToString() const {
    StringStream s;
    s << SharedStaObject::ToString() << " m_resource=" << m_resource << " m_package=" << m_package
      << " m_status=" << m_status << " m_event=" << m_event << " m_id=" << m_id << " m_application=" << m_application
      << " m_displayName=" << m_displayName << " m_watcher=" << m_watcher;
    return s.str();
}

}  // namespace HalynClient
