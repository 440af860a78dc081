// A record's XML printed straight into text, byte for byte as the XML
// facade prints the same tree (compact, "<X />" for an empty element,
// TinyXML's escapes and attribute quoting), without building the tree.
#pragma once

#include <string>
#include <vector>

#include "halyn.system/XmlDocument.h"

class ApmXmlOut {
public:
    // Starts an element; its attributes may follow until the first child.
    void Open(const char *name);
    void Attribute(const char *name, const char *value);
    // Ends the innermost open element.
    void Close();
    // A whole element holding text; NULL or "" gives an empty element.
    void Element(const char *name, const char *text);
    void Element(const char *name, int value);
    void Element(const char *name, unsigned int value);
    void Element(const char *name, long long value);
    void Element(const char *name, double value);
    void Element(const char *name, bool value) { Element(name, value ? "true" : "false"); }
    // Already printed elements (a part written through the tree API).
    void Raw(const std::string &elements);
    // Every child element of holder, printed.
    void Children(const HalynSystem::XmlElement &holder);

    const std::string &Text() const { return m_text; }

private:
    void Settle();

    std::string m_text;
    std::vector<const char *> m_open;
    bool m_pending = false;  // the innermost start tag still lacks its '>'
};
