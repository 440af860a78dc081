#include "sdk/ApiMessages/Common/ApmXmlCodec.h"

#include <cstring>

#include "halyn.system/Errors.h"
#include "halyn.system/StringHelper.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmCommon.h"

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

const char *WordOf(const ApmWords &w, int value) {
    for (int i = 0; i < w.count; ++i)
        if (w.words[i].value == value) return w.words[i].word;
    return w.fallback;
}

void ReadWord(const ApmWords &w, const char *text, int &field) {
    for (int i = 0; i < w.count; ++i) {
        const char *word = w.words[i].word;
        if ((w.exactCase ? std::strcmp(text, word) : StringHelper::StringCompareLiteralCaseInsensitive(text, word)) ==
            0) {
            field = w.words[i].value;
            return;
        }
    }
    if (!w.keepUnknown) field = w.unknownValue;
}

uint32_t ReadField(const ApmField &f, void *record, const XmlElement &start) {
    const bool required = f.need == ApmNeed::Required;
    switch (f.kind) {
    case ApmKind::Text: {
        char *&field = At<char *>(record, f.offset);
        String value;
        uint32_t e = XPathGetValue(start, f.query, value).GetError();
        if (e && required) return e;
        if (e || (f.need == ApmNeed::EmptyIsNull && value.empty())) SetText(field, e ? f.defaultText : nullptr);
        else SetText(field, value.c_str());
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
        ReadWord(*f.words, value.c_str(), At<int>(record, f.offset));
        return 0;
    }
    default:
        return 0;  // containers and uncarried texts have nothing to read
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
        case ApmKind::Text: AddChildNode(at, f.name, At<char *>(record, f.offset)); break;
        case ApmKind::Int:
        case ApmKind::NumberBool: AddChildNode(at, f.name, At<int>(record, f.offset)); break;
        case ApmKind::UInt: AddChildNode(at, f.name, At<unsigned int>(record, f.offset)); break;
        case ApmKind::Double: AddChildNode(at, f.name, At<double>(record, f.offset)); break;
        case ApmKind::Bool: AddChildNode(at, f.name, At<int>(record, f.offset) != 0); break;
        case ApmKind::BoolOne: AddChildNode(at, f.name, At<int>(record, f.offset) == 1); break;
        case ApmKind::Word:
            if (const char *word = WordOf(*f.words, At<int>(record, f.offset))) AddChildNode(at, f.name, word);
            break;
        case ApmKind::Open:
            if (depth + 1 < kMaxDepth) stack[depth + 1] = AddChildNode(at, f.name);
            ++depth;
            break;
        case ApmKind::Close:
            if (depth > 0) --depth;
            break;
        case ApmKind::TextNotCarried: break;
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

char *ApmRequestToXml(const ApmRecordDesc &desc, const char *ownAction, const char *action,
                      const hn_message_base *message) {
    if (!HN_CHECK(message != nullptr, "r != NULL")) return nullptr;
    if (!HN_CHECK(action && std::strcmp(action, ownAction) == 0, "actionName == ACTION_NAME")) return nullptr;
    XmlDocument document;
    XmlElement root =
        ApiMessageSerializer::PrepareRequestImpl(document, reinterpret_cast<const hn_req_base *>(message), action);
    ApmWriteFields(desc, message, root);
    return ApmDocumentText(document);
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
    if (!e) {
        hn_cookie_create_internal(cookie.c_str(), &request->cookie);
        e = ApmReadFields(desc, record, document);
    }
    if (e) {
        factory->Destroy(record, false);
        return ApmMessageResult::FromError(e);
    }
    return ApmMessageResult(record);
}

char *ApmResponseToXml(const ApmRecordDesc &desc, const char *ownAction, const char *action,
                       const hn_message_base *message) {
    if (!HN_CHECK(message != nullptr, "r != NULL")) return nullptr;
    if (ownAction && !HN_CHECK(action && std::strcmp(action, ownAction) == 0, "actionName == ACTION_NAME"))
        return nullptr;
    XmlDocument document;
    XmlElement results =
        ApiMessageSerializer::PrepareResponseImpl(document, reinterpret_cast<const hn_resp_base *>(message), action);
    ApmWriteFields(desc, message, results);
    return ApmDocumentText(document);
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
    if (!e && response->return_code == 0) e = ApmReadFields(desc, record, document);
    if (e) {
        factory->Destroy(record, false);
        return ApmMessageResult::FromError(e);
    }
    return ApmMessageResult(record);
}
