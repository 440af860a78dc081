#include "sdk/ApiMessages/Common/ApmXmlOut.h"

#include <charconv>

#include <tinyxml.h>

#include "halyn.system/StringStream.h"

void ApmXmlOut::Settle() {
    if (!m_pending) return;
    m_text += '>';
    m_pending = false;
}

void ApmXmlOut::Open(const char *name) {
    Settle();
    m_text += '<';
    m_text += name;
    m_open.push_back(name);
    m_pending = true;
}

void ApmXmlOut::Attribute(const char *name, const char *value) {
    std::string v;
    TiXmlBase::EncodeString(value ? value : "", &v);
    // TinyXML quotes a value holding '"' with single quotes.
    const char quote = std::string(value ? value : "").find('"') == std::string::npos ? '"' : '\'';
    m_text += ' ';
    TiXmlBase::EncodeString(name, &m_text);
    m_text += '=';
    m_text += quote;
    m_text += v;
    m_text += quote;
}

void ApmXmlOut::Close() {
    if (m_open.empty()) return;
    if (m_pending) {
        m_text += " />";
        m_pending = false;
    } else {
        m_text += "</";
        m_text += m_open.back();
        m_text += '>';
    }
    m_open.pop_back();
}

void ApmXmlOut::Element(const char *name, const char *text) {
    Settle();
    m_text += '<';
    m_text += name;
    if (!text || !*text) {
        m_text += " />";
        return;
    }
    m_text += '>';
    TiXmlBase::EncodeString(text, &m_text);
    m_text += "</";
    m_text += name;
    m_text += '>';
}

void ApmXmlOut::Element(const char *name, int value) {
    char digits[16];
    *std::to_chars(digits, digits + sizeof(digits) - 1, value).ptr = '\0';
    Element(name, digits);
}

void ApmXmlOut::Element(const char *name, unsigned int value) {
    char digits[16];
    *std::to_chars(digits, digits + sizeof(digits) - 1, value).ptr = '\0';
    Element(name, digits);
}

void ApmXmlOut::Element(const char *name, long long value) {
    char digits[24];
    *std::to_chars(digits, digits + sizeof(digits) - 1, value).ptr = '\0';
    Element(name, digits);
}

void ApmXmlOut::Element(const char *name, double value) {
    // The facade's own number text, so both writers agree.
    HalynSystem::StringStream text;
    text << value;
    Element(name, text.str().c_str());
}

void ApmXmlOut::Raw(const std::string &elements) {
    if (elements.empty()) return;
    Settle();
    m_text += elements;
}

void ApmXmlOut::Children(const HalynSystem::XmlElement &holder) {
    for (HalynSystem::XmlElement child = holder.FirstChildElement(); !child.IsNull();
         child = child.NextSiblingElement())
        Raw(child.XmlToString().c_str());
}
