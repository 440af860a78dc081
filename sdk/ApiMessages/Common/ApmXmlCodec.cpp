#include "sdk/ApiMessages/Common/ApmXmlCodec.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <tinyxml.h>

#include "halyn.system/Errors.h"
#include "halyn.system/NumberText.h"
#include "halyn.system/StringHelper.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"
#include "sdk/ApiMessages/Common/ApmXmlOut.h"
#include "halyn/hn_api_presence.h"

using namespace HalynSystem;

namespace {

constexpr int kMaxDepth = 8;  // nesting of container lines in one table

template <typename T>
T &At(void *record, uint16_t offset) {
    return *reinterpret_cast<T *>(static_cast<unsigned char *>(record) + offset);
}

template <typename T>
const T &At(const void *record, uint16_t offset) {
    return *reinterpret_cast<const T *>(static_cast<const unsigned char *>(record) + offset);
}

void SetText(char *&field, const char *text) {
    hn_free_internal(field);
    field = text ? hn_strdup_internal(text) : nullptr;
}

// The first word of the value, or NULL.
const char *FindWord(const ApmWords &w, int value) {
    for (int i = 0; i < w.count; ++i)
        if (w.words[i].value == value) return w.words[i].word;
    return nullptr;
}

bool Same(const char *a, const char *b, bool exact) {
    return (exact ? std::strcmp(a, b) : StringHelper::StringCompareLiteralCaseInsensitive(a, b)) == 0;
}

}  // namespace

uint32_t ApmReadWord(const ApmWords &w, const char *text, int &field) {
    for (int i = 0; i < w.count; ++i) {
        if (w.words[i].writeOnly || !Same(text, w.words[i].word, w.exactCase)) continue;
        field = w.words[i].value;
        return 0;
    }
    if (w.failUnknown) return HalynSystem::kErrorNoReason;
    if (!w.keepUnknown) field = w.unknownValue;
    return 0;
}

namespace {

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

}  // namespace

const char *ApmWordOf(const ApmWords &w, int value) {
    const char *word = FindWord(w, value);
    return word ? word : w.fallback;
}

double ApmLenientDouble(const char *text) { return strtod_l(text ? text : "", nullptr, CLocale()); }

namespace {

// "%lld" scan of the text: false when nothing converts.
bool ScanLongLong(const char *text, long long &value) {
    char *end = nullptr;
    errno = 0;
    long long v = strtoll_l(text, &end, 10, CLocale());
    if (end == text) return false;
    value = v;
    return true;
}

uint32_t ReadField(const ApmField &f, void *record, const XmlElement &start) {
    const bool required = f.need == ApmNeed::Required;
    if (f.read == ApmRead::None) return 0;
    if (f.read == ApmRead::TrueICase || f.read == ApmRead::TrueExact) {
        String value;
        if (uint32_t e = XPathGetValue(start, f.query, value).GetError()) {
            if (required) return e;
            At<int>(record, f.offset) = f.defaultNumber != 0 ? 1 : 0;
            return 0;
        }
        At<int>(record, f.offset) = Same(value.c_str(), "true", f.read == ApmRead::TrueExact) ? 1 : 0;
        return 0;
    }
    if (f.read == ApmRead::Keep) {
        String value;
        if (uint32_t e = XPathGetValue(start, f.query, value).GetError()) return required ? e : 0;
    }
    switch (f.kind) {
    case ApmKind::Text: {
        char *&field = At<char *>(record, f.offset);
        String value;
        uint32_t e = XPathGetValue(start, f.query, value).GetError();
        if (e && required) return e;
        const bool nullIfEmpty = f.need == ApmNeed::EmptyIsNull || f.read == ApmRead::EmptyIsNull;
        if (e || (nullIfEmpty && value.empty()))
            SetText(field, e ? f.defaultText : nullptr);
        else
            SetText(field, value.c_str());
        return 0;
    }
    case ApmKind::Int: {
        int &field = At<int>(record, f.offset);
        if (required) return XPathGetValue(start, f.query, field).GetError();
        XPathGetValueDefault(start, f.query, field, static_cast<int>(f.defaultNumber));
        return 0;
    }
    case ApmKind::UInt: {
        unsigned int &field = At<unsigned int>(record, f.offset);
        if (required) return XPathGetValue(start, f.query, field).GetError();
        unsigned int def = f.dynamicDefault ? f.dynamicDefault() : static_cast<unsigned int>(f.defaultNumber);
        XPathGetValueDefault(start, f.query, field, def);
        return 0;
    }
    case ApmKind::Double: {
        double &field = At<double>(record, f.offset);
        if (required) return XPathGetValue(start, f.query, field).GetError();
        XPathGetValueDefault(start, f.query, field, f.defaultDouble);
        return 0;
    }
    case ApmKind::Bool:
    case ApmKind::BoolOne:
    case ApmKind::NumberBool: {
        int &field = At<int>(record, f.offset);
        if (required) return XPathGetValueBool(start, f.query, field).GetError();
        bool value = f.defaultNumber != 0;
        XPathGetValueDefault(start, f.query, value, value);
        field = value ? 1 : 0;
        return 0;
    }
    case ApmKind::Word: {
        String value;
        uint32_t e = XPathGetValue(start, f.query, value).GetError();
        if (e) {
            if (required) return e;
            value = f.defaultText;
        }
        return ApmReadWord(*f.words, value.c_str(), At<int>(record, f.offset));
    }
    case ApmKind::LongLong: {
        String value;
        if (uint32_t e = XPathGetValue(start, f.query, value).GetError()) return required ? e : 0;
        long long &field = At<long long>(record, f.offset);
        if (!HN_CHECK(ScanLongLong(value.c_str(), field), "sscanf(text, \"%lld\", &value) == 1")) field = 0;
        return 0;
    }
    case ApmKind::Custom:
        return f.custom->read ? f.custom->read(record, start) : 0;
    default:
        return 0;  // containers and uncarried texts have nothing to read
    }
}

// ---- one pass over a body element's children ----------------------------

constexpr size_t kMaxLines = 64;

// The end of the segment that starts at line i: past its Close for an Open.
size_t SegmentEnd(const ApmRecordDesc &d, size_t i, size_t end) {
    if (d.fields[i].kind != ApmKind::Open) return i + 1;
    int depth = 0;
    for (size_t j = i; j < end; ++j) {
        if (d.fields[j].kind == ApmKind::Open)
            ++depth;
        else if (d.fields[j].kind == ApmKind::Close && --depth == 0)
            return j + 1;
    }
    return end;
}

// For the lines [begin, end) of one level: the first child of parent named
// as each line's element, in one walk over the children; then each
// container's own lines in its element.
void Resolve(const ApmRecordDesc &d, size_t begin, size_t end, const TiXmlElement *parent, const TiXmlElement **at) {
    for (size_t i = begin; i < end; ++i) at[i] = nullptr;
    if (parent) {
        // Texts in writing order match the line after the last one found at
        // once; any other order falls back to a scan of the level's lines.
        size_t hint = begin;
        for (const TiXmlElement *child = parent->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const char *name = child->Value();
            while (hint < end && (!d.fields[hint].name || d.fields[hint].kind == ApmKind::Close))
                hint = SegmentEnd(d, hint, end);
            if (hint < end && !at[hint] && std::strcmp(d.fields[hint].name, name) == 0) {
                at[hint] = child;
                hint = SegmentEnd(d, hint, end);
                continue;
            }
            for (size_t i = begin; i < end; i = SegmentEnd(d, i, end)) {
                const ApmField &f = d.fields[i];
                if (!at[i] && f.name && f.kind != ApmKind::Close && std::strcmp(f.name, name) == 0) {
                    at[i] = child;
                    hint = SegmentEnd(d, i, end);
                    break;
                }
            }
        }
    }
    for (size_t i = begin; i < end;) {
        size_t next = SegmentEnd(d, i, end);
        if (d.fields[i].kind == ApmKind::Open && next > i + 1) Resolve(d, i + 1, next - 1, at[i], at);
        i = next;
    }
}

// The element's text as the path queries give it: the first child's text
// when that child is a text node, else "".
const char *TextOf(const TiXmlElement *e) {
    const TiXmlNode *first = e->FirstChild();
    const TiXmlText *text = first ? first->ToText() : nullptr;
    return text ? text->Value() : "";
}

// 1 true word, 0 false word, -1 neither ("true"/"false" in any case, "1",
// "0", "t", "f").
int BooleanWord(const char *t) {
    if (StringHelper::StringCompareLiteralCaseInsensitive(t, "true") == 0 || !std::strcmp(t, "1") ||
        !std::strcmp(t, "t"))
        return 1;
    if (StringHelper::StringCompareLiteralCaseInsensitive(t, "false") == 0 || !std::strcmp(t, "0") ||
        !std::strcmp(t, "f"))
        return 0;
    return -1;
}

int ToInt(const char *t) { return static_cast<int>(std::strtol(t, nullptr, 10)); }

// One line from its element (NULL when the element is missing).
uint32_t ReadLine(const ApmField &f, void *record, const TiXmlElement *e) {
    const bool required = f.need == ApmNeed::Required;
    if (f.read == ApmRead::None) return 0;
    if (!e && required) return HalynSystem::kErrorXmlNoMatch;
    if (!e && f.read == ApmRead::Keep) return 0;
    const char *text = e ? TextOf(e) : nullptr;
    if (f.read == ApmRead::TrueICase || f.read == ApmRead::TrueExact) {
        At<int>(record, f.offset) =
            (text ? Same(text, "true", f.read == ApmRead::TrueExact) : f.defaultNumber != 0) ? 1 : 0;
        return 0;
    }
    switch (f.kind) {
    case ApmKind::Text: {
        char *&field = At<char *>(record, f.offset);
        if (!text)
            SetText(field, f.defaultText);
        else
            SetText(field,
                    (f.need == ApmNeed::EmptyIsNull || f.read == ApmRead::EmptyIsNull) && !*text ? nullptr : text);
        return 0;
    }
    case ApmKind::Int:
        At<int>(record, f.offset) = text ? ToInt(text) : static_cast<int>(f.defaultNumber);
        return 0;
    case ApmKind::UInt:
        At<unsigned int>(record, f.offset) =
            text ? static_cast<unsigned int>(ToInt(text))
                 : (f.dynamicDefault ? f.dynamicDefault() : static_cast<unsigned int>(f.defaultNumber));
        return 0;
    case ApmKind::Double:
        At<double>(record, f.offset) = text ? NumberText::ParseDouble(text, nullptr) : f.defaultDouble;
        return 0;
    case ApmKind::Bool:
    case ApmKind::BoolOne:
    case ApmKind::NumberBool: {
        int word = text ? BooleanWord(text) : -1;
        if (required && word < 0) return HalynSystem::kErrorNoReason;
        At<int>(record, f.offset) = word < 0 ? (f.defaultNumber != 0 ? 1 : 0) : word;
        return 0;
    }
    case ApmKind::Word:
        return ApmReadWord(*f.words, text ? text : f.defaultText, At<int>(record, f.offset));
    case ApmKind::LongLong: {
        if (!text) return 0;
        long long &field = At<long long>(record, f.offset);
        if (!HN_CHECK(ScanLongLong(text, field), "sscanf(text, \"%lld\", &value) == 1")) field = 0;
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

void ApmWriteFields(const ApmRecordDesc &desc, const void *record, const XmlElement &parent) {
    XmlElement stack[kMaxDepth];
    int depth = 0;
    stack[0] = parent;
    for (size_t i = 0; i < desc.fieldCount; ++i) {
        const ApmField &f = desc.fields[i];
        const XmlElement &at = stack[depth];
        switch (f.kind) {
        case ApmKind::Text:
            if (f.write != ApmWrite::OmitNull || At<char *>(record, f.offset))
                AddChildNode(at, f.name, At<char *>(record, f.offset));
            break;
        case ApmKind::Int:
        case ApmKind::NumberBool:
            AddChildNode(at, f.name, At<int>(record, f.offset));
            break;
        case ApmKind::UInt:
            AddChildNode(at, f.name, At<unsigned int>(record, f.offset));
            break;
        case ApmKind::Double:
            AddChildNode(at, f.name, At<double>(record, f.offset));
            break;
        case ApmKind::Bool:
            AddChildNode(
                at, f.name,
                f.write == ApmWrite::Positive ? At<int>(record, f.offset) > 0 : At<int>(record, f.offset) != 0);
            break;
        case ApmKind::BoolOne:
            AddChildNode(at, f.name, At<int>(record, f.offset) == 1);
            break;
        case ApmKind::Word: {
            const char *word = FindWord(*f.words, At<int>(record, f.offset));
            if (!word && f.words->omitAssert)
                HN_CHECK(false, f.words->omitAssert);
            else if (!word)
                word = f.words->fallback;
            if (word) AddChildNode(at, f.name, word);
            break;
        }
        case ApmKind::LongLong:
            AddChildNode(at, f.name, At<long long>(record, f.offset));
            break;
        case ApmKind::Constant:
            AddChildNode(at, f.name, f.defaultText);
            break;
        case ApmKind::Custom:
            if (f.custom->write) f.custom->write(record, at);
            break;
        case ApmKind::Open:
            if (depth + 1 < kMaxDepth) stack[depth + 1] = AddChildNode(at, f.name);
            ++depth;
            break;
        case ApmKind::Close:
            if (depth > 0) --depth;
            break;
        case ApmKind::TextNotCarried:
            break;
        }
    }
    if (desc.writeHook) desc.writeHook(record, parent);
}

uint32_t ApmReadFields(const ApmRecordDesc &desc, void *record, const XmlDocument &document) {
    return ApmReadFields(desc, record, document.RootElement());
}

uint32_t ApmReadFields(const ApmRecordDesc &desc, void *record, const XmlElement &start) {
    const size_t count = desc.readOrder ? desc.readCount : desc.fieldCount;
    for (size_t i = 0; i < count; ++i) {
        const ApmField &f = desc.fields[desc.readOrder ? desc.readOrder[i] : i];
        if (uint32_t e = ReadField(f, record, start)) return e;
    }
    return desc.readHook ? desc.readHook(record, start) : 0;
}

uint32_t ApmReadFieldsIn(const ApmRecordDesc &desc, void *record, const XmlElement &root, const XmlElement &body) {
    const TiXmlElement *found[kMaxLines];
    const size_t lines = desc.fieldCount < kMaxLines ? desc.fieldCount : kMaxLines;
    if (!HN_CHECK(desc.fieldCount <= kMaxLines, "desc.fieldCount <= kMaxLines")) return HalynSystem::kErrorNoReason;
    Resolve(desc, 0, lines, body.GetElement(), found);
    const size_t count = desc.readOrder ? desc.readCount : desc.fieldCount;
    for (size_t i = 0; i < count; ++i) {
        const size_t n = desc.readOrder ? desc.readOrder[i] : i;
        const ApmField &f = desc.fields[n];
        uint32_t e = f.kind == ApmKind::Custom ? (f.custom->read ? f.custom->read(record, root) : 0)
                                               : ReadLine(f, record, found[n]);
        if (e) return e;
    }
    return desc.readHook ? desc.readHook(record, root) : 0;
}

XmlElement ApmChild(const XmlElement &parent, const char *name) {
    TiXmlElement *e = parent.IsNull() ? nullptr : parent.GetElement()->FirstChildElement(name);
    return XmlElement(e);
}

void ApmWriteFieldsOut(const ApmRecordDesc &desc, const void *record, ApmXmlOut &out) {
    for (size_t i = 0; i < desc.fieldCount; ++i) {
        const ApmField &f = desc.fields[i];
        switch (f.kind) {
        case ApmKind::Text:
            if (f.write != ApmWrite::OmitNull || At<char *>(record, f.offset))
                out.Element(f.name, At<char *>(record, f.offset));
            break;
        case ApmKind::Int:
        case ApmKind::NumberBool:
            out.Element(f.name, At<int>(record, f.offset));
            break;
        case ApmKind::UInt:
            out.Element(f.name, At<unsigned int>(record, f.offset));
            break;
        case ApmKind::Double:
            out.Element(f.name, At<double>(record, f.offset));
            break;
        case ApmKind::Bool:
            out.Element(f.name,
                        f.write == ApmWrite::Positive ? At<int>(record, f.offset) > 0 : At<int>(record, f.offset) != 0);
            break;
        case ApmKind::BoolOne:
            out.Element(f.name, At<int>(record, f.offset) == 1);
            break;
        case ApmKind::Word: {
            const char *word = FindWord(*f.words, At<int>(record, f.offset));
            if (!word && f.words->omitAssert)
                HN_CHECK(false, f.words->omitAssert);
            else if (!word)
                word = f.words->fallback;
            if (word) out.Element(f.name, word);
            break;
        }
        case ApmKind::LongLong:
            out.Element(f.name, At<long long>(record, f.offset));
            break;
        case ApmKind::Constant:
            out.Element(f.name, f.defaultText);
            break;
        case ApmKind::Custom:
            if (f.custom->print) {
                f.custom->print(record, out);
            } else if (f.custom->write) {
                // Parts written through the tree API join the text printed.
                XmlDocument scratch;
                XmlElement holder = AddChildNode(scratch, "_");
                f.custom->write(record, holder);
                out.Children(holder);
            }
            break;
        case ApmKind::Open:
            out.Open(f.name);
            break;
        case ApmKind::Close:
            out.Close();
            break;
        case ApmKind::TextNotCarried:
            break;
        }
    }
    if (desc.writeHook) {
        XmlDocument scratch;
        XmlElement holder = AddChildNode(scratch, "_");
        desc.writeHook(record, holder);
        out.Children(holder);
    }
}

char *ApmRequestToXml(const ApmRecordDesc &desc, const char *ownAction, const char *action,
                      const hn_message_base *message) {
    if (!HN_CHECK(message != nullptr, "r != NULL")) return nullptr;
    if (!HN_CHECK(action && std::strcmp(action, ownAction) == 0, "actionName == ACTION_NAME")) return nullptr;
    const auto *request = reinterpret_cast<const hn_req_base *>(message);
    ApmXmlOut out;
    out.Open("Request");
    out.Attribute("requestId", safe_str(request->cookie));
    out.Attribute("action", action);
    ApmWriteFieldsOut(desc, message, out);
    out.Close();
    return hn_strdup_internal(out.Text().c_str());
}

ApmMessageResult ApmRequestFromXml(const ApmRecordDesc &desc, const ApiMessageTypeId &type, const char *xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    XmlDocument document;
    VoidMethodResult parsed = Parse(document, String(xml));
    if (parsed.Failed()) return ApmMessageResult::FromError(parsed.GetError());
    ApiMessageClassFactory *factory = ApiMessageClassFactory::GetInstance();
    hn_message_base *record = factory->Create(type);
    if (!record) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    auto *request = reinterpret_cast<hn_req_base *>(record);
    String cookie;
    uint32_t e = XPathGetValue(document, "//Request/@requestId", cookie).GetError();
    if (desc.rawReadHook) {
        // A raw-text reader: the parse only rejects bad text, a missing id is
        // an empty cookie and nothing after the parse fails the read.
        hn_cookie_create_internal(e ? "" : cookie.c_str(), &request->cookie);
        desc.rawReadHook(record, xml);
        return ApmMessageResult(record);
    }
    if (!e) {
        hn_cookie_create_internal(cookie.c_str(), &request->cookie);
        XmlElement root = document.RootElement();
        e = ApmReadFieldsIn(desc, record, root, root);
    }
    if (e) {
        factory->Destroy(record, false);
        return ApmMessageResult::FromError(e);
    }
    return ApmMessageResult(record);
}

void ApmResponseEnvelope(const hn_resp_base *response, const char *action, ApmXmlOut &out,
                         void (*results)(const void *context, ApmXmlOut &out), const void *context) {
    const hn_req_base *request = response->request;
    out.Open("Response");
    out.Attribute("requestId", request ? safe_str(request->cookie) : "");
    out.Attribute("action", action);
    out.Element("ReturnCode", response->return_code);
    out.Open("Results");
    out.Element("StatusCode", response->status_code);
    out.Element("StatusString", response->status_string);
    if (response->extended_status_info && *response->extended_status_info)
        out.Element("ExtendedStatusInfo", response->extended_status_info);
    if (results) results(context, out);
    out.Close();
    out.Open("InputXml");
    char *reqxml = nullptr;
    hn_request_to_xml_internal(const_cast<hn_req_base *>(request), &reqxml);
    if (HN_CHECK(reqxml != nullptr, "reqxml != NULL")) {
        // Through the parser, so the copy reads as the reader will see it.
        XmlDocument inner;
        VoidMethodResult vr = Parse(inner, String(reqxml));
        if (HN_CHECK(!vr.Failed(), "!VFAILED(vr)")) out.Raw(XmlToString(inner.RootElement()).c_str());
    }
    hn_free_internal(reqxml);
    out.Close();
    out.Close();
}

char *ApmResponseToXml(const ApmRecordDesc &desc, const char *ownAction, const char *action,
                       const hn_message_base *message) {
    if (!HN_CHECK(message != nullptr, "r != NULL")) return nullptr;
    if (ownAction && !HN_CHECK(action && std::strcmp(action, ownAction) == 0, "actionName == ACTION_NAME"))
        return nullptr;
    struct Context {
        const ApmRecordDesc *desc;
        const hn_message_base *message;
    } context{&desc, message};
    ApmXmlOut out;
    ApmResponseEnvelope(
        reinterpret_cast<const hn_resp_base *>(message), action, out,
        [](const void *c, ApmXmlOut &o) {
            auto *x = static_cast<const Context *>(c);
            ApmWriteFieldsOut(*x->desc, x->message, o);
        },
        &context);
    return hn_strdup_internal(out.Text().c_str());
}

ApmMessageResult ApmResponseFromXml(const ApmRecordDesc &desc, const ApiMessageTypeId &type, const char *xml) {
    if (!HN_CHECK(xml != nullptr, "xml != NULL")) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    XmlDocument document;
    VoidMethodResult parsed = Parse(document, String(xml));
    if (parsed.Failed()) return ApmMessageResult::FromError(parsed.GetError());
    ApiMessageClassFactory *factory = ApiMessageClassFactory::GetInstance();
    hn_message_base *record = factory->Create(type);
    if (!record) return ApmMessageResult::FromError(HalynSystem::kErrorNoReason);
    auto *response = reinterpret_cast<hn_resp_base *>(record);
    uint32_t e = ApiMessageSerializer::ResponseCreateCommonImpl(document, response, desc.requestOptional);
    if (!e && (response->return_code == 0 || desc.resultsAlways)) {
        XmlElement root = document.RootElement();
        e = ApmReadFieldsIn(desc, record, root, ApmChild(root, "Results"));
    }
    if (e) {
        factory->Destroy(record, false);
        return ApmMessageResult::FromError(e);
    }
    return ApmMessageResult(record);
}

namespace {
constexpr ApmWord kPasswordHash[] = {{0, "ClearText"}, {1, "SHA1UserName"}};
constexpr ApmWord kPresence[] = {
    {buddy_presence_unknown, "Unknown"},
    {buddy_presence_unknown, "Closed"},
    {buddy_presence_pending, "Pending"},
    {buddy_presence_online, "Online"},
    {buddy_presence_busy, "Busy"},
    {buddy_presence_brb, "BeRightBack"},
    {buddy_presence_away, "Away"},
    {buddy_presence_onthephone, "OnThePhone"},
    {buddy_presence_outtolunch, "OutToLunch"},
    {buddy_presence_empty, "", true},
    {buddy_presence_online_slc, "Online-slc"},
};
}  // namespace

constexpr ApmWord kMuteScope[] = {{0, "All"}, {1, "Audio"}, {2, "Text"}};
const ApmWords kApmMuteScopeWords{kMuteScope, 3, "All", false, 0};
const ApmWords kApmPasswordHashWords{kPasswordHash, 2, "Unknown", false, 0, false, true};
const ApmWords kApmPresenceWords{kPresence, 11, "Unknown", false, 0, true, true};

String BetweenTags(const String &text, const String &tag) {
    String open = String("<") + tag + String(">");
    String close = String("</") + tag + String(">");
    const char *begin = std::strstr(text.c_str(), open.c_str());
    if (!begin) return String();
    begin += open.length();
    const char *end = std::strstr(begin, close.c_str());
    if (!end) return String();
    return String(begin, static_cast<size_t>(end - begin));
}

namespace {

// Appends code point c as UTF-8; false for a value no character has.
bool AppendUtf8(String &out, unsigned long c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    char b[4];
    size_t n;
    if (c < 0x80) {
        b[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | (c >> 6));
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<char>(0xE0 | (c >> 12));
        b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | (c >> 18));
        b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(b, n);
    return true;
}

}  // namespace

String ApmDecodeReferences(const String &text) {
    static const struct {
        const char *name;
        char c;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    const char *p = text.c_str();
    const char *end = p + text.length();
    String out;
    while (p < end) {
        if (*p != '&') {
            out.append(p, 1);
            ++p;
            continue;
        }
        const char *q = p + 1;
        bool done = false;
        for (const auto &n : kNamed) {
            size_t len = std::strlen(n.name);
            if (static_cast<size_t>(end - q) >= len && std::strncmp(q, n.name, len) == 0) {
                out.append(&n.c, 1);
                p = q + len;
                done = true;
                break;
            }
        }
        if (!done && q < end && *q == '#') {
            const bool hex = q + 1 < end && (q[1] == 'x' || q[1] == 'X');
            const char *d = q + (hex ? 2 : 1);
            unsigned long c = 0;
            const char *e = d;
            for (; e < end && e - d < 8; ++e) {
                int v;
                if (*e >= '0' && *e <= '9')
                    v = *e - '0';
                else if (hex && *e >= 'a' && *e <= 'f')
                    v = *e - 'a' + 10;
                else if (hex && *e >= 'A' && *e <= 'F')
                    v = *e - 'A' + 10;
                else
                    break;
                c = c * (hex ? 16 : 10) + static_cast<unsigned long>(v);
            }
            if (e > d && e < end && *e == ';' && AppendUtf8(out, c)) {
                p = e + 1;
                done = true;
            }
        }
        if (!done) {  // not a reference: kept as it stands
            out.append(p, 1);
            ++p;
        }
    }
    return out;
}
