// The one frame every list reply goes through. EntryReader reads the values
// of one entry: the first failing required read is kept and every later read
// does nothing, so a reader is a straight list of reads followed by Error().
// Numbers are read as atoi reads them (leading digits, none gives 0).
// ForEachEntry walks an entry set in document order and stops at the first
// entry that fails: a list fails whole, nothing partial is handed out.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "halyn.core/SipUri.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/XmlDocument.h"

namespace HalynWeb {

class EntryReader {
public:
    explicit EntryReader(const HalynSystem::XmlElement &entry) : m_entry(entry), m_error(0) {}

    uint32_t Error() const { return m_error; }

    void Text(const char *query, HalynSystem::String &out) { Keep(m_entry.XPathGetValue(query, out)); }
    void Uint(const char *query, uint32_t &out) {
        unsigned int v = 0;
        if (Keep(m_entry.XPathGetValue(query, v))) out = v;
    }
    void Int(const char *query, int32_t &out) {
        int v = 0;
        if (Keep(m_entry.XPathGetValue(query, v))) out = v;
    }
    void Bool(const char *query, bool &out) {
        bool v = false;
        if (Keep(m_entry.XPathGetValue(query, v))) out = v;
    }
    void Date(const char *query, HalynSystem::DateTime &out) {
        if (m_error) return;
        HalynSystem::MethodResult<HalynSystem::DateTime> r = m_entry.XPathGetDateTime(query);
        if (r.Failed())
            m_error = r.GetError();
        else
            out = r.GetValue();
    }
    // Required text parsed as a SIP URI (3004 when it is none; "" is empty).
    void Uri(const char *query, HalynCore::SipUri &out) {
        HalynSystem::String text;
        Text(query, text);
        if (m_error) return;
        HalynSystem::MethodResult<HalynCore::SipUri> r = HalynCore::SipUri::Parse(text);
        if (r.Failed())
            m_error = r.GetError();
        else
            out = r.GetValue();
    }
    // Optional values: a missing element gives the default, never an error.
    uint32_t UintOr(const char *query, uint32_t def) const { return m_entry.XPathGetUint32Default(query, def); }
    int32_t IntOr(const char *query, int32_t def) const { return m_entry.XPathGetInt32Default(query, def); }
    double DoubleOr(const char *query, double def) const { return m_entry.XPathGetDoubleDefault(query, def); }
    bool BoolOr(const char *query, bool def) const { return m_entry.XPathGetBoolDefault(query, def); }
    HalynSystem::String TextOr(const char *query, const char *def) const {
        return m_entry.XPathGetStringDefault(query, def);
    }
    void Fail(uint32_t error) {
        if (!m_error) m_error = error;
    }

private:
    bool Keep(const HalynSystem::VoidMethodResult &r) {
        if (m_error) return false;
        m_error = r.GetError();
        return m_error == 0;
    }
    HalynSystem::XmlElement m_entry;  // a handle: copies share the node
    uint32_t m_error;
};

// The most entries one list of a reply may carry; a longer list fails whole
// with 3004 (and a warning) before any entry is read. Default: 100000, far
// beyond any roster, rule list, font list or directory the service keeps.
constexpr unsigned int kMaxListEntries = 100000;

// read(entry) -> error for each element of query below base, in order.
template <class Read>
uint32_t ForEachEntry(const HalynSystem::XmlElement &base, const char *query, Read read) {
    HalynSystem::MethodResult<HalynSystem::XmlNodeSet> set = base.XPathGetNodeSet(query);
    if (set.Failed()) return set.GetError();
    const HalynSystem::XmlNodeSet &nodes = set.GetValue();
    if (nodes.u_get_nb_node_in_set() > kMaxListEntries) {
        HN_LOG_WARNING("a list of " << nodes.u_get_nb_node_in_set() << " entries was refused; at most "
                                    << kMaxListEntries << " are read");
        return HalynSystem::kErrorNotParsed;
    }
    for (unsigned int i = 0; i < nodes.u_get_nb_node_in_set(); ++i) {
        uint32_t error = read(nodes.XNp_get_node_in_set(i).ToElement());
        if (error) return error;
    }
    return 0;
}

inline unsigned int EntryCount(const HalynSystem::XmlElement &base, const char *query) {
    HalynSystem::MethodResult<HalynSystem::XmlNodeSet> set = base.XPathGetNodeSet(query);
    return set.Failed() ? 0 : set.GetValue().u_get_nb_node_in_set();
}

// The element at query on the reply's root, or its error.
inline HalynSystem::MethodResult<HalynSystem::XmlElement> ListNode(const HalynSystem::XmlDocument &reply,
                                                                   const char *query) {
    HalynSystem::MethodResult<HalynSystem::XmlNode> node = HalynSystem::XPathGetNode(reply, query);
    if (node.Failed()) return HalynSystem::MethodResult<HalynSystem::XmlElement>::FromError(node.GetError());
    return HalynSystem::MethodResult<HalynSystem::XmlElement>(node.GetValue().ToElement());
}

}  // namespace HalynWeb
