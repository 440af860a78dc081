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
    }
}

String SdpBody::GetAttributeValue(const String &name) const {
    size_t found = m_attributes.bsearch(name);
    return found == m_attributes.size() ? String() : m_attributes.at(found).second;
}

bool SdpBody::AttributeExists(const String &name) const { return m_attributes.contains(name); }

}  // namespace HalynSip
