// The path-suffix queries of the XML facade. A query is a base path, "/" and
// a last step; an element matches when its path below the start element ends
// with the search path. Not XPath: the comparison is textual.
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "halyn.system/NumberText.h"
#include "halyn.system/XmlDocument.h"
#include "halyn/hn_memory.h"

namespace HalynSystem {

namespace {

template <class T>
MethodResult<T> Success(const T &value) {
    return MethodResult<T>(value);
}

template <class T>
MethodResult<T> Failure(uint32_t error) {
    return MethodResult<T>::FromError(error);
}

// True when the path of element below start ("/" and the element names from
// start down, joined by "/") ends with suffix. Compared from the end while
// walking up, so the walk itself builds no text.
bool PathEndsWith(const TiXmlElement *element, const TiXmlElement *start, const String &suffix) {
    const char *p = suffix.data();
    size_t i = suffix.length();
    for (const TiXmlElement *e = element;;) {
        const std::string &name = e->ValueStr();
        for (size_t k = name.size(); k > 0;) {
            if (i == 0) return true;
            if (p[--i] != name[--k]) return false;
        }
        if (i == 0) return true;
        if (p[--i] != '/') return false;
        if (i == 0) return true;
        if (e == start) return false;
        e = e->Parent()->ToElement();
    }
}

// Pre-order over the elements from start down. visit returns Descend, Skip
// (not into this element's children) or Stop. Iterative, so the depth of a
// built tree cannot exhaust the stack.
enum class Step { Descend, Skip, Stop };

template <class Visit>
void Walk(const TiXmlElement *start, Visit visit) {
    const TiXmlElement *element = start;
    for (;;) {
        const Step step = visit(element);
        if (step == Step::Stop) return;
        const TiXmlElement *child = step == Step::Descend ? element->FirstChildElement() : nullptr;
        if (child) {
            element = child;
            continue;
        }
        for (;;) {
            if (element == start) return;
            const TiXmlElement *sibling = element->NextSiblingElement();
            if (sibling) {
                element = sibling;
                break;
            }
            element = element->Parent()->ToElement();
        }
    }
}

String SearchPath(const String &path) {
    return path.length() >= 2 && path.data()[0] == '/' && path.data()[1] == '/' ? path.substr(1) : path;
}

const TiXmlElement *FirstMatch(const TiXmlElement *start, const String &query, uint32_t &error) {
    error = kErrorXmlNoMatch;
    const String path = SearchPath(query);
    if (!start || path.empty()) return nullptr;
    const TiXmlElement *found = nullptr;
    Walk(start, [&](const TiXmlElement *element) {
        if (!PathEndsWith(element, start, path)) return Step::Descend;
        found = element;
        return Step::Stop;
    });
    if (found) error = 0;
    return found;
}

XmlNodeSet AllMatches(const TiXmlElement *start, const String &query) {
    XmlNodeSet set;
    if (!start) return set;
    const String path = SearchPath(query);
    Walk(start, [&](const TiXmlElement *element) {
        if (!PathEndsWith(element, start, path)) return Step::Descend;
        set.Append(const_cast<TiXmlElement *>(element));
        return Step::Skip;
    });
    return set;
}

uint32_t MatchingValue(const TiXmlElement *start, const String &query, String &value) {
    const size_t slash = query.find_last_of('/');
    if (slash == String::npos) return kErrorXmlBadQuery;
    const String base = query.substr(0, slash);
    const String last = query.substr(slash + 1);
    const TiXmlElement *element = start;
    if (!element) return kErrorXmlNoMatch;
    if (base != "//" && base != "/") {
        uint32_t error;
        element = FirstMatch(start, base, error);
        if (error) return error;
    }
    if (last.length() > 0 && last.data()[0] == '@') {
        const std::string *attribute = element->Attribute(std::string(last.c_str() + 1));
        if (!attribute) return kErrorXmlNoAttribute;
        value = String(attribute->data(), attribute->size());
        return 0;
    }
    if (last == "text()") {
        value = XmlElement(const_cast<TiXmlElement *>(element)).GetText();
        return 0;
    }
    return kErrorXmlBadQuery;
}

// 1 true word, 0 false word, -1 neither.
int BooleanWord(const String &value) {
    if (value.nocasecompare("true") == 0 || value == "1" || value == "t") return 1;
    if (value.nocasecompare("false") == 0 || value == "0" || value == "f") return 0;
    return -1;
}

// atoi as glibc has it, without the undefined overflow of the int.
int ToInt(const String &value) { return static_cast<int>(std::strtol(value.c_str(), nullptr, 10)); }

double ToDouble(const String &value) { return NumberText::ParseDouble(value.c_str(), nullptr); }

}  // namespace

// Members

MethodResult<XmlNode> XmlElement::XPathGetNode(const String &query) const {
    uint32_t error;
    const TiXmlElement *found = FirstMatch(GetElement(), query, error);
    if (error) return Failure<XmlNode>(error);
    return Success(XmlNode(const_cast<TiXmlElement *>(found)));
}

MethodResult<XmlNodeSet> XmlElement::XPathGetNodeSet(const String &query) const {
    return Success(AllMatches(GetElement(), query));
}

VoidMethodResult XmlElement::XPathGetValue(const String &query, String &value) const {
    return VoidMethodResult(MatchingValue(GetElement(), query, value));
}

VoidMethodResult XmlElement::XPathGetValue(const String &query, bool &value) const {
    String text;
    uint32_t error = MatchingValue(GetElement(), query, text);
    if (error) return VoidMethodResult(error);
    const int word = BooleanWord(text);
    if (word < 0) return VoidMethodResult(kErrorNoReason);
    value = word == 1;
    return VoidMethodResult(0);
}

VoidMethodResult XmlElement::XPathGetValue(const String &query, int &value) const {
    String text;
    uint32_t error = MatchingValue(GetElement(), query, text);
    if (!error) value = ToInt(text);
    return VoidMethodResult(error);
}

VoidMethodResult XmlElement::XPathGetValue(const String &query, unsigned int &value) const {
    String text;
    uint32_t error = MatchingValue(GetElement(), query, text);
    if (!error) value = static_cast<unsigned int>(ToInt(text));
    return VoidMethodResult(error);
}

VoidMethodResult XmlElement::XPathGetValue(const String &query, double &value) const {
    String text;
    uint32_t error = MatchingValue(GetElement(), query, text);
    if (!error) value = ToDouble(text);
    return VoidMethodResult(error);
}

VoidMethodResult XmlElement::XPathGetValueBool(const String &query, int &value) const {
    bool flag = false;
    VoidMethodResult result = XPathGetValue(query, flag);
    if (result.GetError() == 0) value = flag ? 1 : 0;
    return result;
}

MethodResult<DateTime> XmlElement::XPathGetDateTime(const String &query) const {
    String text;
    uint32_t error = MatchingValue(GetElement(), query, text);
    if (error) return Failure<DateTime>(error);
    return Success(DateTime::ParseUtcString(text));
}

void XmlElement::XPathGetValueDefault(const String &query, String &value, const char *defaultValue) const {
    if (MatchingValue(GetElement(), query, value) != 0) value = String(defaultValue);
}

void XmlElement::XPathGetValueDefault(const String &query, char *&value, const char *defaultValue) const {
    String text;
    if (MatchingValue(GetElement(), query, text) == 0)
        value = hn_strdup_internal(text.c_str());
    else
        value = defaultValue ? hn_strdup_internal(defaultValue) : nullptr;
}

void XmlElement::XPathGetValueDefault(const String &query, int &value, int defaultValue) const {
    if (XPathGetValue(query, value).GetError() != 0) value = defaultValue;
}

void XmlElement::XPathGetValueDefault(const String &query, unsigned int &value, unsigned int defaultValue) const {
    if (XPathGetValue(query, value).GetError() != 0) value = defaultValue;
}

void XmlElement::XPathGetValueDefault(const String &query, double &value, double defaultValue) const {
    if (XPathGetValue(query, value).GetError() != 0) value = defaultValue;
}

void XmlElement::XPathGetValueDefault(const String &query, bool &value, bool defaultValue) const {
    if (XPathGetValue(query, value).GetError() != 0) value = defaultValue;
}

int XmlElement::XPathGetInt32Default(const String &query, int defaultValue) const {
    int value = defaultValue;
    XPathGetValueDefault(query, value, defaultValue);
    return value;
}

unsigned int XmlElement::XPathGetUint32Default(const String &query, unsigned int defaultValue) const {
    unsigned int value = defaultValue;
    XPathGetValueDefault(query, value, defaultValue);
    return value;
}

double XmlElement::XPathGetDoubleDefault(const String &query, double defaultValue) const {
    double value = defaultValue;
    XPathGetValueDefault(query, value, defaultValue);
    return value;
}

bool XmlElement::XPathGetBoolDefault(const String &query, bool defaultValue) const {
    bool value = defaultValue;
    XPathGetValueDefault(query, value, defaultValue);
    return value;
}

String XmlElement::XPathGetStringDefault(const String &query, const String &defaultValue) const {
    String value;
    if (MatchingValue(GetElement(), query, value) != 0) value = defaultValue;
    return value;
}

// Free functions over an element

MethodResult<XmlNode> XPathGetNode(const XmlElement &element, const String &query) {
    return element.XPathGetNode(query);
}

MethodResult<XmlNodeSet> XPathGetNodeSet(const XmlElement &element, const String &query) {
    return element.XPathGetNodeSet(query);
}

VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, String &value) {
    return element.XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, bool &value) {
    return element.XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, int &value) {
    return element.XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, unsigned int &value) {
    return element.XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, double &value) {
    return element.XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlElement &element, const String &query, char *&value) {
    String text;
    VoidMethodResult result = element.XPathGetValue(query, text);
    if (result.GetError() == 0) {
        hn_free_internal(value);
        value = hn_strdup_internal(text.c_str());
    }
    return result;
}

VoidMethodResult XPathGetValueBool(const XmlElement &element, const String &query, int &value) {
    return element.XPathGetValueBool(query, value);
}

void XPathGetValueDefault(const XmlElement &element, const String &query, String &value, const char *defaultValue) {
    element.XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlElement &element, const String &query, char *&value, const char *defaultValue) {
    element.XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlElement &element, const String &query, int &value, int defaultValue) {
    element.XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlElement &element, const String &query, unsigned int &value,
                          unsigned int defaultValue) {
    element.XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlElement &element, const String &query, double &value, double defaultValue) {
    element.XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlElement &element, const String &query, bool &value, bool defaultValue) {
    element.XPathGetValueDefault(query, value, defaultValue);
}

MethodResult<String> XPathGetString(const XmlElement &element, const String &query) {
    String value;
    VoidMethodResult result = element.XPathGetValue(query, value);
    if (result.GetError()) return Failure<String>(result.GetError());
    return Success(value);
}

namespace {

template <class T>
MethodResult<T> GetAs(const XmlElement &element, const String &query) {
    T value = T();
    VoidMethodResult result = element.XPathGetValue(query, value);
    if (result.GetError()) return Failure<T>(result.GetError());
    return Success(value);
}

}  // namespace

MethodResult<int> XPathGetInt32(const XmlElement &element, const String &query) { return GetAs<int>(element, query); }

MethodResult<unsigned int> XPathGetUint32(const XmlElement &element, const String &query) {
    return GetAs<unsigned int>(element, query);
}

MethodResult<double> XPathGetDouble(const XmlElement &element, const String &query) {
    return GetAs<double>(element, query);
}

MethodResult<bool> XPathGetBool(const XmlElement &element, const String &query) { return GetAs<bool>(element, query); }

MethodResult<DateTime> XPathGetDateTime(const XmlElement &element, const String &query) {
    return element.XPathGetDateTime(query);
}

String XPathGetStringDefault(const XmlElement &element, const String &query, const String &defaultValue) {
    return element.XPathGetStringDefault(query, defaultValue);
}

int XPathGetInt32Default(const XmlElement &element, const String &query, int defaultValue) {
    return element.XPathGetInt32Default(query, defaultValue);
}

unsigned int XPathGetUint32Default(const XmlElement &element, const String &query, unsigned int defaultValue) {
    return element.XPathGetUint32Default(query, defaultValue);
}

double XPathGetDoubleDefault(const XmlElement &element, const String &query, double defaultValue) {
    return element.XPathGetDoubleDefault(query, defaultValue);
}

bool XPathGetBoolDefault(const XmlElement &element, const String &query, bool defaultValue) {
    return element.XPathGetBoolDefault(query, defaultValue);
}

DateTime XPathGetDateTimeDefault(const XmlElement &element, const String &query, const DateTime &defaultValue) {
    const String text = element.XPathGetStringDefault(query, defaultValue.ToUtcString());
    return DateTime::ParseUtcString(text);
}

// Free functions over a document: the search starts at the root element.

MethodResult<XmlNode> XPathGetNode(const XmlDocument &document, const String &query) {
    return document.RootElement().XPathGetNode(query);
}

MethodResult<XmlNodeSet> XPathGetNodeSet(const XmlDocument &document, const String &query) {
    return document.RootElement().XPathGetNodeSet(query);
}

VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, String &value) {
    return document.RootElement().XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, char *&value) {
    return XPathGetValue(document.RootElement(), query, value);
}

VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, bool &value) {
    return document.RootElement().XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, int &value) {
    return document.RootElement().XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, unsigned int &value) {
    return document.RootElement().XPathGetValue(query, value);
}

VoidMethodResult XPathGetValue(const XmlDocument &document, const String &query, double &value) {
    return document.RootElement().XPathGetValue(query, value);
}

VoidMethodResult XPathGetValueBool(const XmlDocument &document, const String &query, int &value) {
    return document.RootElement().XPathGetValueBool(query, value);
}

void XPathGetValueDefault(const XmlDocument &document, const String &query, String &value, const char *defaultValue) {
    document.RootElement().XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlDocument &document, const String &query, char *&value, const char *defaultValue) {
    document.RootElement().XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlDocument &document, const String &query, bool &value, bool defaultValue) {
    document.RootElement().XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlDocument &document, const String &query, int &value, int defaultValue) {
    document.RootElement().XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlDocument &document, const String &query, unsigned int &value,
                          unsigned int defaultValue) {
    document.RootElement().XPathGetValueDefault(query, value, defaultValue);
}

void XPathGetValueDefault(const XmlDocument &document, const String &query, double &value, double defaultValue) {
    document.RootElement().XPathGetValueDefault(query, value, defaultValue);
}

}  // namespace HalynSystem
