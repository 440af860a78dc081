// The XML facade: the only way the library reads and writes XML. Thin handles
// over a TinyXML tree, a parse with the library's error numbers, builders
// that format values, compact and pretty output, and the path-suffix queries
// every XML reader uses. No locks: a document and every handle into it are
// used by one thread at a time.
#pragma once

#include <cstdint>

#include "halyn.system/Errors.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"

class TiXmlNode;
class TiXmlElement;
class TiXmlText;
class TiXmlAttribute;
class TiXmlDocument;

namespace HalynSystem {

// Parsing and the path queries fail with kErrorXml* numbers (Errors.h); a
// boolean getter that finds no boolean word with kErrorNoReason. A query is
// bad without a "/" or with a last step that is neither text() nor @name.

// Documents deeper than this are refused before TinyXML, whose parser (and
// printer, copier and destructor) recurse once per level, sees them.
constexpr int kXmlMaxDepth = 256;

class XmlElement;
class XmlText;
class XmlNodeSet;

// Non-owning handle; a null pointer is the null node.
class XmlNode {
public:
    XmlNode() : m_node(nullptr) {}
    explicit XmlNode(TiXmlNode *node) : m_node(node) {}

    XmlNode FirstChild() const;
    XmlNode NextSibling() const;
    XmlElement ToElement() const;
    XmlText ToText() const;
    bool IsNull() const { return m_node == nullptr; }
    // TinyXML's deep copy; the caller owns it (link it or delete it).
    XmlNode Clone() const;
    // The parent takes ownership of the linked node.
    XmlNode LinkEndChild(XmlNode node);

    // The node in the compact one-line form.
    String GetDocumentText() const;
    // The compact form of the element, or of a document's root element only.
    String XmlToString() const;

    TiXmlNode *GetNode() const { return m_node; }

protected:
    TiXmlNode *m_node;
};

class XmlAttribute {
public:
    XmlAttribute() : m_attribute(nullptr) {}
    explicit XmlAttribute(TiXmlAttribute *attribute) : m_attribute(attribute) {}

    String Name() const;
    String Value() const;
    XmlAttribute Next() const;  // null after the last
    bool IsNull() const { return m_attribute == nullptr; }

private:
    TiXmlAttribute *m_attribute;
};

// Non-owning handle to an element, except that XmlElement(name) makes a new
// element the caller must link into a tree (the tree then owns it).
class XmlElement : public XmlNode {
public:
    XmlElement() {}
    explicit XmlElement(TiXmlElement *element);
    explicit XmlElement(const String &name);

    String Value() const;
    XmlElement FirstChildElement() const;
    XmlElement NextSiblingElement() const;
    XmlAttribute FirstAttribute() const;
    // The text of the first child when that child is a text node, else "".
    String GetText() const;
    String GetInnerText() const;
    // Replace an existing attribute of that name.
    void SetAttribute(const String &name, int value);
    void SetAttribute(const String &name, const String &value);
    void Encode();

    TiXmlElement *GetElement() const;

    // Path queries; the search starts at this element. Failures leave the
    // output untouched unless a default is given.
    MethodResult<XmlNode> XPathGetNode(const String &query) const;
    MethodResult<XmlNodeSet> XPathGetNodeSet(const String &query) const;
    VoidMethodResult XPathGetValue(const String &query, String &value) const;
    VoidMethodResult XPathGetValue(const String &query, bool &value) const;
    VoidMethodResult XPathGetValue(const String &query, int &value) const;
    VoidMethodResult XPathGetValue(const String &query, unsigned int &value) const;
    VoidMethodResult XPathGetValue(const String &query, double &value) const;
    VoidMethodResult XPathGetValueBool(const String &query, int &value) const;
    MethodResult<DateTime> XPathGetDateTime(const String &query) const;

    void XPathGetValueDefault(const String &query, String &value, const char *defaultValue) const;
    // Stores a new hn_strdup_internal copy; the previous pointer is not freed.
    void XPathGetValueDefault(const String &query, char *&value, const char *defaultValue) const;
    void XPathGetValueDefault(const String &query, int &value, int defaultValue) const;
    void XPathGetValueDefault(const String &query, unsigned int &value, unsigned int defaultValue) const;
    void XPathGetValueDefault(const String &query, double &value, double defaultValue) const;
    void XPathGetValueDefault(const String &query, bool &value, bool defaultValue) const;

    int XPathGetInt32Default(const String &query, int defaultValue) const;
    unsigned int XPathGetUint32Default(const String &query, unsigned int defaultValue) const;
    double XPathGetDoubleDefault(const String &query, double defaultValue) const;
    bool XPathGetBoolDefault(const String &query, bool defaultValue) const;
    String XPathGetStringDefault(const String &query, const String &defaultValue) const;
};

class XmlText : public XmlNode {
public:
    XmlText() {}
    explicit XmlText(TiXmlText *text);
    // A new text node to be linked into a tree.
    explicit XmlText(const String &text);

    String Value() const;
    void SetValue(const String &text);  // the text up to its first 0 byte
};

// Owns its TinyXML document.
class XmlDocument : public XmlNode {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument &) = delete;
    XmlDocument &operator=(const XmlDocument &) = delete;

    // TinyXML's parse (encoding detected); see Error() and the free Parse.
    void Parse(const String &text);
    int Error() const;
    String ErrorDesc() const;
    int ErrorRow() const;  // one-based
    int ErrorCol() const;  // one-based
    XmlElement RootElement() const;
    bool LoadFile(const String &path);

    TiXmlDocument *GetDocument() const;
};

// An ordered set of matched nodes; the nodes stay owned by their document.
class XmlNodeSet {
public:
    unsigned int u_get_nb_node_in_set() const { return static_cast<unsigned int>(m_nodes.size()); }
    // i must be below the count: the vector's bounds check stops the process.
    XmlNode XNp_get_node_in_set(unsigned int i) const { return XmlNode(m_nodes.at(i)); }
    void Append(TiXmlNode *node) { m_nodes.push_back(node); }

private:
    Vector<TiXmlNode *> m_nodes;
};

// 0 with a root element; 30000 parsed without one; 30000 + TinyXML's error.
VoidMethodResult Parse(XmlDocument &document, const String &text);

// Builders: each appends a new element after the parent's children.
XmlElement AddChildNode(const XmlNode &parent, const String &name);
XmlElement AddChildNode(const XmlNode &parent, const String &name, const String &value);
XmlElement AddChildNode(const XmlNode &parent, const String &name, const char *value);
XmlElement AddChildNode(const XmlNode &parent, const String &name, int value);
XmlElement AddChildNode(const XmlNode &parent, const String &name, unsigned int value);
XmlElement AddChildNode(const XmlNode &parent, const String &name, long long value);
XmlElement AddChildNode(const XmlNode &parent, const String &name, double value);
XmlElement AddChildNode(const XmlNode &parent, const String &name, bool value);

String XmlToString(const XmlNode &node);
OStream &operator<<(OStream &stream, const XmlNode &node);
OStream &operator<<(OStream &stream, const TiXmlNode &node);
// The indented form written to the log.
String FormatXml(const String &text);
// Name and identifying value of a Request, Response or Event element.
void PrintTo(const XmlElement &element, OStream *stream);
String XmlEncode(const String &text);
void EncodeDocument(XmlElement &element);
String ConvertXPathErrorToString(int error);

// Free forms of the queries over an element.
MethodResult<XmlNode> XPathGetNode(const XmlElement &element, const String &query);
MethodResult<XmlNodeSet> XPathGetNodeSet(const XmlElement &element, const String &query);
VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, String &value);
VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, bool &value);
VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, int &value);
VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, unsigned int &value);
VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, double &value);
// On success frees the previous pointer with hn_free_internal and stores a
// new hn_strdup_internal copy; on failure leaves it untouched.
VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, char *&value);
VoidMethodResult XPathGetValueBool(const XmlElement &element, const String &query, int &value);
void XPathGetValueDefault(const XmlElement &element, const String &query, String &value, const char *defaultValue);
void XPathGetValueDefault(const XmlElement &element, const String &query, char *&value, const char *defaultValue);
void XPathGetValueDefault(const XmlElement &element, const String &query, int &value, int defaultValue);
void XPathGetValueDefault(const XmlElement &element, const String &query, unsigned int &value,
                          unsigned int defaultValue);
void XPathGetValueDefault(const XmlElement &element, const String &query, double &value, double defaultValue);
void XPathGetValueDefault(const XmlElement &element, const String &query, bool &value, bool defaultValue);
MethodResult<String> XPathGetString(const XmlElement &element, const String &query);
MethodResult<int> XPathGetInt32(const XmlElement &element, const String &query);
MethodResult<unsigned int> XPathGetUint32(const XmlElement &element, const String &query);
MethodResult<double> XPathGetDouble(const XmlElement &element, const String &query);
MethodResult<bool> XPathGetBool(const XmlElement &element, const String &query);
MethodResult<DateTime> XPathGetDateTime(const XmlElement &element, const String &query);
String XPathGetStringDefault(const XmlElement &element, const String &query, const String &defaultValue);
int XPathGetInt32Default(const XmlElement &element, const String &query, int defaultValue);
unsigned int XPathGetUint32Default(const XmlElement &element, const String &query, unsigned int defaultValue);
double XPathGetDoubleDefault(const XmlElement &element, const String &query, double defaultValue);
bool XPathGetBoolDefault(const XmlElement &element, const String &query, bool defaultValue);
DateTime XPathGetDateTimeDefault(const XmlElement &element, const String &query, const DateTime &defaultValue);

// Free forms over a document start at its root element.
MethodResult<XmlNode> XPathGetNode(const XmlDocument &document, const String &query);
MethodResult<XmlNodeSet> XPathGetNodeSet(const XmlDocument &document, const String &query);
VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, String &value);
VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, char *&value);
VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, bool &value);
VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, int &value);
VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, unsigned int &value);
VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, double &value);
VoidMethodResult XPathGetValueBool(const XmlDocument &document, const String &query, int &value);
void XPathGetValueDefault(const XmlDocument &document, const String &query, String &value, const char *defaultValue);
void XPathGetValueDefault(const XmlDocument &document, const String &query, char *&value, const char *defaultValue);
void XPathGetValueDefault(const XmlDocument &document, const String &query, bool &value, bool defaultValue);
void XPathGetValueDefault(const XmlDocument &document, const String &query, int &value, int defaultValue);
void XPathGetValueDefault(const XmlDocument &document, const String &query, unsigned int &value,
                          unsigned int defaultValue);
void XPathGetValueDefault(const XmlDocument &document, const String &query, double &value, double defaultValue);

}  // namespace HalynSystem
