// Field tables: one line per field of a record type, driving its creation,
// release, XML writer and XML reader in one generic engine. Member offsets
// and types come from the public header's own structs, so a table line that
// names a wrong member or a member of another type fails to compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "halyn.system/XmlDocument.h"
#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"

enum class ApmKind : uint8_t {
    Text,            // owned text with an element
    TextNotCarried,  // owned text without an element (released only)
    Int,             // "%d"
    UInt,            // "%u"
    Double,          // "%g": at most six significant digits
    Bool,            // int written "true"/"false" (any non-zero is true)
    BoolOne,         // int written "true" only when it is exactly 1
    NumberBool,      // int written as a number, read as a boolean word
    Word,            // int-sized enumeration written as a word of its table
    LongLong,        // "%lld"; a text that holds no number reads as 0 (logged)
    Constant,        // an element without a field: its text is defaultText
    Custom,          // a nested record, list or array: the line's own hooks
    Open,            // container element around the lines up to Close
    Close,
};

// How a line reads, where it departs from its kind's common reading.
enum class ApmRead : uint8_t {
    Common,       // the kind's reading
    TrueICase,    // booleans: 1 only for "true" in any letter case, else 0
    TrueExact,    // booleans: 1 only for exactly "true", else 0
    Keep,         // numbers: a missing element keeps the field's value
    None,         // written only: the reader skips the element
    EmptyIsNull,  // texts: an empty element reads as NULL (the need still holds)
};

// How a line writes, where it departs from its kind's common writing.
enum class ApmWrite : uint8_t {
    Common,
    Positive,  // booleans: "true" only for a value above 0
    OmitNull,  // texts: no element for NULL
};

enum class ApmNeed : uint8_t {
    Required,     // a missing element ends the read with its error
    Optional,     // a missing element gives the line's default
    EmptyIsNull,  // texts: optional, and an empty element reads as NULL too
};

struct ApmWord {
    int value;
    const char *word;
    bool writeOnly = false;  // written for value, never read back
};

struct ApmWords {
    const ApmWord *words;
    int count;
    // Write: a value outside the table is written with this word, or no
    // element at all when it is NULL.
    const char *fallback;
    // Read: a word outside the table (ignoring letter case) gives
    // unknownValue, or keeps the field's value when keepUnknown.
    bool keepUnknown;
    int unknownValue;
    // Read: compare letter case too.
    bool exactCase = false;
    // Read: a word outside the table ends the read with 3003.
    bool failUnknown = false;
    // Write: a value outside the table logs this check and omits the element.
    const char *omitAssert = nullptr;
};

// The hooks of a Custom line: writes its elements at the line's place,
// reads them (0 or an error) and releases what the line owns.
class ApmXmlOut;
struct ApmCustom {
    void (*write)(const void *record, const HalynSystem::XmlElement &parent);
    uint32_t (*read)(void *record, const HalynSystem::XmlElement &start);
    void (*release)(void *record);
    // The same elements as write, printed straight into text; NULL: the
    // printer runs write on a scratch tree.
    void (*print)(const void *record, ApmXmlOut &out) = nullptr;
};

struct ApmField {
    ApmKind kind;
    ApmNeed need;
    uint16_t offset;
    const char *name;   // element written
    const char *query;  // read path
    // Defaults of an optional element: text (NULL gives NULL) or word, and
    // number, double or boolean; dynamicDefault, when set, overrides number.
    const char *defaultText;
    long long defaultNumber;
    double defaultDouble;
    unsigned int (*dynamicDefault)();
    const ApmWords *words;
    ApmRead read = ApmRead::Common;
    ApmWrite write = ApmWrite::Common;
    // Passwords and tokens: tests check that no path logs their value.
    bool secret = false;
    const ApmCustom *custom = nullptr;
};

struct ApmRecordDesc {
    size_t size;
    const ApmField *fields;  // in writing order
    size_t fieldCount;
    const uint8_t *readOrder;  // indexes into fields; NULL: writing order
    size_t readCount;
    void (*defaults)(void *record);  // creation defaults, may be NULL
    // Irregular parts beyond the lines, each run after them; may be NULL.
    void (*writeHook)(const void *record, const HalynSystem::XmlElement &parent) = nullptr;
    uint32_t (*readHook)(void *record, const HalynSystem::XmlElement &start) = nullptr;
    void (*freeHook)(void *record) = nullptr;
    // Events: run on the raw text after a successful read. Requests: reads
    // the record from the raw text in place of the lines, after the parse
    // and the cookie (empty when the root has no requestId).
    void (*rawReadHook)(void *record, const char *xml) = nullptr;
    // Responses: an InputXml without a Request reads as no request.
    bool requestOptional = false;
    // Responses: the results are read whatever the return code.
    bool resultsAlways = false;
};

template <size_t N>
constexpr size_t ApmCount(const ApmField (&)[N]) {
    return N;
}

// Checks the member's type against the line's kind and yields its offset.
template <ApmKind K, typename M>
constexpr uint16_t ApmMember(size_t offset) {
    if constexpr (K == ApmKind::Text || K == ApmKind::TextNotCarried)
        static_assert(std::is_same<M, char *>::value, "a text line needs a char* member");
    else if constexpr (K == ApmKind::UInt)
        static_assert(std::is_same<M, unsigned int>::value, "an unsigned line needs an unsigned int member");
    else if constexpr (K == ApmKind::Double)
        static_assert(std::is_same<M, double>::value, "a double line needs a double member");
    else if constexpr (K == ApmKind::LongLong)
        static_assert(std::is_same<M, long long>::value, "a long long line needs a long long member");
    else if constexpr (K == ApmKind::Word)
        static_assert((std::is_enum<M>::value && sizeof(M) == sizeof(int)) || std::is_same<M, int>::value,
                      "a word line needs an enum or int member");
    else
        static_assert(std::is_same<M, int>::value, "a number line needs an int member");
    return static_cast<uint16_t>(offset);
}

#define APM_MEMBER(K, T, m) ApmMember<ApmKind::K, decltype(T::m)>(offsetof(T, m))

// Read paths below the request root, below a response's Results and below
// an event's root.
#define APM_REQ_PATH(p) "//Request/" p "/text()"
#define APM_RESP_PATH(p) "//Response/Results/" p "/text()"
#define APM_EVT_PATH(p) "//Event/" p "/text()"

// Table lines. T: record struct, m: member, name: element, path: read path.
#define APM_LINE(kind, need, offset, name, path, text, number, real, dyn, words) \
    ApmField { kind, need, offset, name, path, text, number, real, dyn, words }
#define APM_TEXT(T, m, name, path, need, def) \
    APM_LINE(ApmKind::Text, ApmNeed::need, APM_MEMBER(Text, T, m), name, path, def, 0, 0.0, nullptr, nullptr)
#define APM_TEXT_NOT_CARRIED(T, m)                                                                                    \
    APM_LINE(ApmKind::TextNotCarried, ApmNeed::Optional, APM_MEMBER(TextNotCarried, T, m), nullptr, nullptr, nullptr, \
             0, 0.0, nullptr, nullptr)
#define APM_INT(T, m, name, path, need, def) \
    APM_LINE(ApmKind::Int, ApmNeed::need, APM_MEMBER(Int, T, m), name, path, nullptr, def, 0.0, nullptr, nullptr)
#define APM_UINT(T, m, name, path, need, def, dyn) \
    APM_LINE(ApmKind::UInt, ApmNeed::need, APM_MEMBER(UInt, T, m), name, path, nullptr, def, 0.0, dyn, nullptr)
#define APM_DOUBLE(T, m, name, path, need, def) \
    APM_LINE(ApmKind::Double, ApmNeed::need, APM_MEMBER(Double, T, m), name, path, nullptr, 0, def, nullptr, nullptr)
#define APM_BOOL(T, m, name, path, need, def) \
    APM_LINE(ApmKind::Bool, ApmNeed::need, APM_MEMBER(Bool, T, m), name, path, nullptr, def, 0.0, nullptr, nullptr)
#define APM_BOOL_ONE(T, m, name, path, need, def)                                                                \
    APM_LINE(ApmKind::BoolOne, ApmNeed::need, APM_MEMBER(BoolOne, T, m), name, path, nullptr, def, 0.0, nullptr, \
             nullptr)
#define APM_NUMBER_BOOL(T, m, name, path, need, def)                                                                   \
    APM_LINE(ApmKind::NumberBool, ApmNeed::need, APM_MEMBER(NumberBool, T, m), name, path, nullptr, def, 0.0, nullptr, \
             nullptr)
#define APM_WORD(T, m, name, path, need, defWord, words) \
    APM_LINE(ApmKind::Word, ApmNeed::need, APM_MEMBER(Word, T, m), name, path, defWord, 0, 0.0, nullptr, &words)
#define APM_LONG_LONG(T, m, name, path, need)                                                                    \
    APM_LINE(ApmKind::LongLong, ApmNeed::need, APM_MEMBER(LongLong, T, m), name, path, nullptr, 0, 0.0, nullptr, \
             nullptr)
#define APM_CONSTANT(name, text) \
    APM_LINE(ApmKind::Constant, ApmNeed::Optional, 0, name, nullptr, text, 0, 0.0, nullptr, nullptr)
#define APM_CUSTOM(hooks)                                                                                            \
    ApmField {                                                                                                       \
        ApmKind::Custom, ApmNeed::Optional, 0, nullptr, nullptr, nullptr, 0, 0.0, nullptr, nullptr, ApmRead::Common, \
            ApmWrite::Common, false, &hooks                                                                          \
    }
// Variants of a line: its read rule, its write rule, the secret mark.
constexpr ApmField ApmReadAs(ApmField f, ApmRead r) { return f.read = r, f; }
constexpr ApmField ApmWriteAs(ApmField f, ApmWrite w) { return f.write = w, f; }
constexpr ApmField ApmSecret(ApmField f) { return f.secret = true, f; }
#define APM_OPEN(name) APM_LINE(ApmKind::Open, ApmNeed::Optional, 0, name, nullptr, nullptr, 0, 0.0, nullptr, nullptr)
#define APM_CLOSE() APM_LINE(ApmKind::Close, ApmNeed::Optional, 0, nullptr, nullptr, nullptr, 0, 0.0, nullptr, nullptr)

// Creation: zero-filled record of desc.size with its head stamped, then the
// type's defaults. NULL when the allocator has nothing.
hn_message_base *ApmCreateRequestRecord(const ApmRecordDesc &desc, hn_request_type type);
hn_message_base *ApmCreateResponseRecord(const ApmRecordDesc &desc, hn_response_type type);
// Releases the owned texts of the table, then the head and the record.
void ApmDestroyRequestRecord(const ApmRecordDesc &desc, hn_message_base *record);
void ApmDestroyResponseRecord(const ApmRecordDesc &desc, hn_message_base *record);
void ApmFreeFields(const ApmRecordDesc &desc, void *record);
