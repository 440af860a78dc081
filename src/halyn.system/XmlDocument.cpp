/*
 * Wraps TinyXML nodes in small handles that each hold a node pointer, and adds parsing, building
 * and printing on top. A handle over null answers with null handles and empty strings, so calls
 * can be chained without checks. Linked nodes belong to their tree, which goes when the
 * XmlDocument at its top is destroyed, so handles into it must not be used after that. Text and
 * files pass the depth guard before TinyXML parses them. Output is printed compactly, and
 * FormatXml lays such text out in lines.
 */
#include "halyn.system/XmlDocument.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <tinyxml.h>

#include "halyn.system/Log.h"
#include "halyn.system/MemoryAllocator.h"
#include "XmlDepthGuard.h"

namespace HalynSystem {

namespace {

// Nodes the facade makes come from the SDK allocator. TinyXML's own parse and
// Clone nodes use the global heap; deletion through the virtual destructor
// picks the matching operator delete either way.
class AllocatedDocument : public TiXmlDocument, public MemoryAllocator {};

class AllocatedElement : public TiXmlElement, public MemoryAllocator {
public:
    explicit AllocatedElement(const char *name) : TiXmlElement(name) {}
};

class AllocatedText : public TiXmlText, public MemoryAllocator {
public:
    explicit AllocatedText(const char *text) : TiXmlText(text) {}
};

String ToString(const std::string &text) { return String(text.data(), text.size()); }

// Empty indent and line break strings make the printer add no layout of its own; a null node
// prints as nothing.
String Print(const TiXmlNode *node) {
    if (!node) return String();
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    node->Accept(&printer);
    return ToString(printer.Str());
}

}  // namespace

// XmlNode

XmlNode XmlNode::FirstChild() const { return XmlNode(m_node ? m_node->FirstChild() : nullptr); }

XmlNode XmlNode::NextSibling() const { return XmlNode(m_node ? m_node->NextSibling() : nullptr); }

XmlElement XmlNode::ToElement() const { return XmlElement(m_node ? m_node->ToElement() : nullptr); }

XmlText XmlNode::ToText() const { return XmlText(m_node ? m_node->ToText() : nullptr); }

// The copy has no parent, so the caller must link it into a tree or delete it.
XmlNode XmlNode::Clone() const { return XmlNode(m_node ? m_node->Clone() : nullptr); }

// TinyXML takes ownership of the linked node, which must not already sit in another tree. A
// document node is refused and deleted at once, and the result is then a null handle.
XmlNode XmlNode::LinkEndChild(XmlNode node) {
    if (!m_node || !node.m_node) return XmlNode();
    return XmlNode(m_node->LinkEndChild(node.m_node));
}

String XmlNode::GetDocumentText() const { return Print(m_node); }

String XmlNode::XmlToString() const {
    if (!m_node) return String();
    // A document is narrowed to its root element, leaving out the declaration and top-level
    // comments that GetDocumentText prints. Without a root element the result is empty.
    if (const TiXmlDocument *document = m_node->ToDocument()) return Print(document->RootElement());
    if (const TiXmlElement *element = m_node->ToElement()) return Print(element);
    return Print(m_node);
}

// XmlAttribute

String XmlAttribute::Name() const { return m_attribute ? String(m_attribute->Name()) : String(); }

String XmlAttribute::Value() const { return m_attribute ? ToString(m_attribute->ValueStr()) : String(); }

XmlAttribute XmlAttribute::Next() const { return XmlAttribute(m_attribute ? m_attribute->Next() : nullptr); }

// XmlElement

XmlElement::XmlElement(TiXmlElement *element) : XmlNode(element) {}

// The new element belongs to no tree until it is linked.
XmlElement::XmlElement(const String &name) : XmlNode(new AllocatedElement(name.c_str())) {}

// The cast holds because the constructors take only elements, and ToElement gives null for other
// kinds of node.
TiXmlElement *XmlElement::GetElement() const { return static_cast<TiXmlElement *>(m_node); }

String XmlElement::Value() const { return m_node ? ToString(m_node->ValueStr()) : String(); }

XmlElement XmlElement::FirstChildElement() const {
    return XmlElement(m_node ? GetElement()->FirstChildElement() : nullptr);
}

XmlElement XmlElement::NextSiblingElement() const {
    return XmlElement(m_node ? GetElement()->NextSiblingElement() : nullptr);
}

XmlAttribute XmlElement::FirstAttribute() const {
    return XmlAttribute(m_node ? GetElement()->FirstAttribute() : nullptr);
}

// Looks at the first child only: an element holding x, then a child element, then y gives x, and
// one that starts with a child element or a comment gives an empty string.
String XmlElement::GetText() const {
    if (!m_node) return String();
    const TiXmlNode *child = m_node->FirstChild();
    if (!child) return String();
    const TiXmlText *text = child->ToText();
    return text ? ToString(text->ValueStr()) : String();
}

String XmlElement::GetInnerText() const { return GetText(); }

void XmlElement::SetAttribute(const String &name, int value) {
    if (m_node) GetElement()->SetAttribute(name.c_str(), value);
}

void XmlElement::SetAttribute(const String &name, const String &value) {
    if (m_node) GetElement()->SetAttribute(name.c_str(), value.c_str());
}

void XmlElement::Encode() { EncodeDocument(*this); }

// XmlText

XmlText::XmlText(TiXmlText *text) : XmlNode(text) {}

XmlText::XmlText(const String &text) : XmlNode(new AllocatedText(text.c_str())) {}

String XmlText::Value() const { return m_node ? ToString(m_node->ValueStr()) : String(); }

void XmlText::SetValue(const String &text) {
    if (m_node) m_node->SetValue(text.c_str());
}

// XmlDocument

XmlDocument::XmlDocument() : XmlNode(new AllocatedDocument) {}

// Deleting the document node deletes every node linked below it.
XmlDocument::~XmlDocument() { delete m_node; }

TiXmlDocument *XmlDocument::GetDocument() const { return static_cast<TiXmlDocument *>(m_node); }

void XmlDocument::Parse(const String &text) {
    TiXmlDocument *document = GetDocument();
    // Exactly kXmlMaxDepth nested levels still pass; one more is refused before TinyXML starts to
    // recurse.
    if (!XmlWithinDepth(text.c_str(), kXmlMaxDepth)) {
        // Too deep to parse safely: refused as an element parse error.
        document->Clear();
        // TinyXML's SetError keeps the first error it was given, so an earlier one has to go
        // before this one can be recorded.
        document->ClearError();
        document->SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return;
    }
    // In UTF-8 mode TinyXML steps over a lead byte's whole sequence, and
    // over the byte-order mark, before it looks for the terminator: a text
    // that ends inside such a sequence would be read past its end. Give it
    // zeros to land on.
    std::string padded(text.c_str(), std::strlen(text.c_str()));
    // The longest sequence is four bytes: a lead byte 0xF0 at the last position n-1 makes TinyXML
    // step to n+3, which is the fourth zero.
    padded.append(4, '\0');
    document->Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

int XmlDocument::Error() const { return GetDocument()->ErrorId(); }

String XmlDocument::ErrorDesc() const { return String(GetDocument()->ErrorDesc()); }

int XmlDocument::ErrorRow() const { return GetDocument()->ErrorRow(); }

int XmlDocument::ErrorCol() const { return GetDocument()->ErrorCol(); }

XmlElement XmlDocument::RootElement() const { return XmlElement(GetDocument()->RootElement()); }

bool XmlDocument::LoadFile(const String &path) {
    // The file goes through the same depth guard as a text.
    TiXmlDocument *document = GetDocument();
    // The e asks for close-on-exec, so a program started meanwhile does not inherit the file.
    FILE *file = std::fopen(path.c_str(), "rbe");
    // TinyXML tries the path itself, so that a failure to open is recorded in the document as its
    // own error.
    if (!file) return document->LoadFile(path.c_str(), TIXML_DEFAULT_ENCODING);
    String text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    bool loaded = false;
    if (!XmlWithinDepth(text.c_str(), kXmlMaxDepth)) {
        // Parse meets the same depth limit on the same text and records the error; loaded stays
        // false.
        Parse(text);
    } else {
        std::rewind(file);
        // TinyXML's LoadFile by path stores the file name as the document's value, but the one
        // taking a FILE does not, so it is set here.
        document->SetValue(path.c_str());
        loaded = document->LoadFile(file, TIXML_DEFAULT_ENCODING);
    }
    std::fclose(file);
    return loaded;
}

VoidMethodResult Parse(XmlDocument &document, const String &text) {
    document.Parse(text);
    // TinyXML's error id is added to the base, so id 3 gives kErrorXmlBase + 3. The root is tested
    // second: a text holding only a comment parses without error and still has no root element.
    if (document.Error() != 0) return VoidMethodResult(kErrorXmlBase + document.Error());
    if (document.RootElement().IsNull()) return VoidMethodResult(kErrorXmlNoRootElement);
    return VoidMethodResult(0);
}

// Builders

XmlElement AddChildNode(const XmlNode &parent, const String &name) {
    // Tested before the child is made, since an element that is never linked would have no tree to
    // delete it.
    if (parent.IsNull()) return XmlElement();
    XmlElement child(name);
    parent.GetNode()->LinkEndChild(child.GetNode());
    return child;
}

XmlElement AddChildNode(const XmlNode &parent, const String &name, const String &value) {
    XmlElement child = AddChildNode(parent, name);
    // An empty value adds no text node, so the element stays without children.
    if (!child.IsNull() && !value.empty()) child.LinkEndChild(XmlText(value));
    return child;
}

// Without this overload a string literal would pick the bool one, because pointer to bool is a
// built-in conversion and wins over building a String. The bool overload itself relies on it for
// its two words.
XmlElement AddChildNode(const XmlNode &parent, const String &name, const char *value) {
    return AddChildNode(parent, name, String(value));
}

namespace {

// Shared by the number overloads, so a number is written the way StringStream formats it.
template <class T>
XmlElement AddNumberNode(const XmlNode &parent, const String &name, T value) {
    StringStream text;
    text << value;
    return AddChildNode(parent, name, text.str());
}

}  // namespace

XmlElement AddChildNode(const XmlNode &parent, const String &name, int value) {
    return AddNumberNode(parent, name, value);
}

XmlElement AddChildNode(const XmlNode &parent, const String &name, unsigned int value) {
    return AddNumberNode(parent, name, value);
}

XmlElement AddChildNode(const XmlNode &parent, const String &name, long long value) {
    return AddNumberNode(parent, name, value);
}

XmlElement AddChildNode(const XmlNode &parent, const String &name, double value) {
    return AddNumberNode(parent, name, value);
}

XmlElement AddChildNode(const XmlNode &parent, const String &name, bool value) {
    return AddChildNode(parent, name, value ? "true" : "false");
}

// Output

String XmlToString(const XmlNode &node) { return node.XmlToString(); }

OStream &operator<<(OStream &stream, const XmlNode &node) { return stream << node.GetDocumentText(); }

OStream &operator<<(OStream &stream, const TiXmlNode &node) { return stream << Print(&node); }

// Walks from tag to tag, with b at the '>' of the last tag written. An a element holding a b
// element with text x comes out as three lines: the opening a, then b with its text and closing
// tag indented by three blanks, then the closing a.
String FormatXml(const String &input) {
    String s;
    s.reserve(input.length());
    for (size_t i = 0; i < input.length(); ++i)
        if (input.data()[i] != '\n') s.push_back(input.data()[i]);

    StringStream out;
    const size_t a = s.find('<');
    size_t b = s.find_first_of('>', 0);
    // Without a complete first tag there is nothing to lay out, and the text comes back with only
    // its newlines removed.
    if (a == String::npos || b == String::npos || b < a) return s;
    out << s.substr(0, b - a + 1) << "\n";

    int depth = 0;
    // Set when the previous tag ended an element, so that an opening tag after it is a sibling and
    // does not go one level deeper.
    bool closed = false;
    // A '<' stands before b, so b is at least 1 and the loop ends through its breaks.
    while (b != 0) {
        const size_t start = b + 1;
        if (start >= s.length()) break;
        const size_t lt = s.find_first_of('<', start);
        if (lt == String::npos) {
            out << s.substr(start);
            break;
        }
        // A '>' in the text before the tag belongs to the text.
        const size_t gt = s.find_first_of('>', lt);
        // An unfinished tag is copied as it stands, together with the text before it.
        if (gt == String::npos) {
            out << s.substr(start);
            break;
        }
        const char afterLt = s.at(lt + 1);
        // A closing tag right after another tag starts its own line one level up. One that follows
        // text stays on that line, so depth is left alone.
        if (afterLt == '/' && lt == start) {
            --depth;
            closed = true;
        } else if (s.at(gt - 1) == '/') {
            closed = true;
        } else if (afterLt != '/') {
            if (!closed) ++depth;
            closed = false;
        } else {
            closed = true;
        }
        // Text is written straight after the tag before it, and only a tag without text in front
        // of it gets an indent.
        if (start < lt) {
            out << s.substr(start, lt - start);
        } else {
            for (int i = 0; i < depth; ++i) out << "   ";
        }
        out << s.substr(lt, gt - lt + 1);
        // The line breaks only where another tag follows directly; a blank put next to text would
        // become part of it.
        if (s.at(gt + 1) == '<') out << "\n";
        b = gt;
    }
    return out.str();
}

void PrintTo(const XmlElement &element, OStream *stream) {
    if (!stream) return;
    const String name = element.Value();
    // Stands for every element name other than Request and Response, which are compared without
    // regard to case.
    const char *query = "//Event/@type";
    if (name.nocasecompare("Request") == 0)
        query = "//@action";
    else if (name.nocasecompare("Response") == 0)
        query = "//Response/@action";
    String value;
    VoidMethodResult result = element.XPathGetValue(query, value);
    HN_CHECK(result.GetError() == 0, "result.GetError() == 0");
    *stream << name << " " << value;
}

// TinyXML escapes & and < itself when it prints an ordinary text node, so escaping them here too
// would double it.
String XmlEncode(const String &text) { return text; }

// Visits the nodes below element in document order and rewrites text nodes only; attributes and
// comments keep their values.
void EncodeDocument(XmlElement &element) {
    // Iterative walk: the tree's depth is not ours to bound here.
    TiXmlNode *root = element.GetNode();
    if (!root) return;
    TiXmlNode *node = root->FirstChild();
    while (node) {
        if (TiXmlText *text = node->ToText()) {
            const String encoded = XmlEncode(ToString(text->ValueStr()));
            text->SetValue(encoded.c_str());
        }
        // Goes down first. At a leaf the loop below climbs until some node has a next sibling or
        // the root is reached.
        if (node->FirstChild()) {
            node = node->FirstChild();
            continue;
        }
        while (node && node != root && !node->NextSibling()) node = node->Parent();
        // Stopping at root keeps the walk inside the given element, which may have siblings of its
        // own in a larger tree.
        if (!node || node == root) break;
        node = node->NextSibling();
    }
}

String ConvertXPathErrorToString(int) { return String(); }

}  // namespace HalynSystem
