#include "halyn.sip/SdpBody.h"

#include <cstring>

#include "halyn.system/StringHelper.h"

using HalynSystem::String;

namespace HalynSip {

SdpBody::SdpBody() {}

SdpBody::SdpBody(const String &text) : m_body(text) {
    HalynSystem::Vector<String> lines = HalynSystem::StringHelper::Split(text, String("\r\n"));
    for (size_t i = 0; i < lines.size(); ++i) {
        const String &line = lines[i];
        if (std::strncmp(line.c_str(), "a=", 2) != 0) continue;
        String attribute = line.substr(2);
        size_t colon = attribute.find(':');
        String name = colon == String::npos ? attribute : attribute.substr(0, colon);
        String value = colon == String::npos ? String() : attribute.substr(colon + 1);
        m_attributes.insert(name, value);  // an existing name keeps its first value
        m_inOrder.push_back(HalynSystem::Pair<String, String>(name, value));
    }
}

String SdpBody::GetAttributeValue(const String &name) const {
    size_t found = m_attributes.bsearch(name);
    return found == m_attributes.size() ? String() : m_attributes.at(found).second;
}

String SdpBody::GetAttributeValueIgnoringCase(const String &name) const {
    for (size_t i = 0; i < m_inOrder.size(); ++i) {
        const String &candidate = m_inOrder[i].first;
        if (HalynSystem::StringHelper::EqualIgnoringAsciiCase(candidate.c_str(), candidate.length(), name.c_str(),
                                                              name.length()))
            return m_inOrder[i].second;
    }
    return String();
}

bool SdpBody::AttributeExists(const String &name) const { return m_attributes.contains(name); }

}  // namespace HalynSip
