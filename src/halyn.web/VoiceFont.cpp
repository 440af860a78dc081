#include "halyn.web/VoiceFont.h"

#include "ListReader.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/XmlDocument.h"

using namespace HalynSystem;

namespace HalynWeb {

OStream &operator<<(OStream &stream, VoiceFontType type) {
    switch (type) {
    case VoiceFontTypeRoot:
        return stream << "VoiceFontTypeRoot";
    case VoiceFontTypeUser:
        return stream << "VoiceFontTypeUser";
    }
    return stream << "Unknown VoiceFontType";
}

VoiceFont::VoiceFont()
    : m_id(0), m_parentId(0), m_type(VoiceFontTypeUser), m_isFree(false), m_expired(false), m_isActive(false) {}

VoiceFontPtr VoiceFont::Create() { return VoiceFontPtr::FromNew(new VoiceFont()); }

VoiceFontPtr VoiceFont::Create(const VoiceFont *font) {
    if (!font) return VoiceFontPtr();
    VoiceFontPtr copy = Create();
    copy->CopyFrom(*font);
    return copy;
}

void VoiceFont::CopyFrom(const VoiceFont &other) {
    m_id = other.m_id;
    m_parentId = other.m_parentId;
    m_type = other.m_type;
    m_isFree = other.m_isFree;
    m_definition = other.m_definition;
    m_delta = other.m_delta;
    m_rules = other.m_rules;
    m_name = other.m_name;
    m_description = other.m_description;
    m_expirationDate = other.m_expirationDate;
    m_expired = other.m_expired;
    m_isActive = other.m_isActive;
    m_owner = other.m_owner;
}

String VoiceFont::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_id=" << m_id << " m_parentId=" << m_parentId << " m_type=" << m_type
         << " m_isFree=" << m_isFree;
    return text.str();
}

namespace {

// One list item; 0 and the record, or the error that fails the list.
uint32_t ReadFont(const XmlElement &item, VoiceFontPtr &font) {
    String name, description, cdata, data, rules, delta;
    int id = 0, parentId = 0;
    uint32_t error;
    if ((error = item.XPathGetValue("//name/text()", name).GetError())) return error;
    if ((error = item.XPathGetValue("//description/text()", description).GetError())) return error;
    if ((error = item.XPathGetValue("//id/text()", id).GetError())) return error;
    if ((error = item.XPathGetValue("//parent_id/text()", parentId).GetError())) return error;

    font = VoiceFont::Create();
    font->SetType(item.XPathGetStringDefault("//type/text()", "root") == "root" ? VoiceFontTypeRoot
                                                                                : VoiceFontTypeUser);
    font->SetIsFree(item.XPathGetStringDefault("//status/text()", "1") == "1");
    font->SetName(name);

    if ((error = item.XPathGetValue("//cdata/text()", cdata).GetError())) return error;
    XmlDocument payload;
    if ((error = Parse(payload, cdata).GetError())) return error;
    XmlElement root = payload.RootElement();
    if ((error = root.XPathGetValue("//payload/data/text()", data).GetError())) return error;
    if (data.empty()) return kErrorNoData;

    font->SetId(static_cast<uint32_t>(id));
    font->SetParentId(static_cast<uint32_t>(parentId));
    font->SetDescription(description);
    font->SetDefinition(data);

    MethodResult<DateTime> expires = root.XPathGetDateTime("//payload/expires/text()");
    if (expires.Failed()) return expires.GetError();
    font->SetExpirationDate(expires.GetValue());
    if ((error = root.XPathGetValue("//payload/rules/text()", rules).GetError())) return error;
    font->SetRules(rules);
    if ((error = root.XPathGetValue("//payload/delta/text()", delta).GetError())) return error;
    font->SetDelta(delta);
    bool expired = false;
    if ((error = root.XPathGetValue("//payload/expired/text()", expired).GetError())) return error;
    font->SetExpired(expired);
    return kErrorNone;
}

}  // namespace

MethodResult<VoiceFontMapPtr> ExtractVoiceFonts(const XmlDocument &document, const String &fontsPath) {
    MethodResult<XmlNode> fonts = XPathGetNode(document, fontsPath);
    if (fonts.Failed()) return MethodResult<VoiceFontMapPtr>::FromError(fonts.GetError());
    MethodResult<XmlNodeSet> items = XPathGetNodeSet(fonts.GetValue().ToElement(), "//level3");
    if (items.Failed()) return MethodResult<VoiceFontMapPtr>::FromError(items.GetError());

    VoiceFontMapPtr map(new VoiceFontMap());
    const XmlNodeSet &set = items.GetValue();
    if (set.u_get_nb_node_in_set() > kMaxListEntries) {
        HN_LOG_WARNING("a list of " << set.u_get_nb_node_in_set() << " fonts was refused; at most " << kMaxListEntries
                                    << " are read");
        return MethodResult<VoiceFontMapPtr>::FromError(kErrorNotParsed);
    }
    Vector<Pair<uint32_t, VoiceFontPtr>> read;
    for (unsigned int i = 0; i < set.u_get_nb_node_in_set(); ++i) {
        VoiceFontPtr font;
        uint32_t error = ReadFont(set.XNp_get_node_in_set(i).ToElement(), font);
        if (error) return MethodResult<VoiceFontMapPtr>::FromError(error);
        read.push_back(Pair<uint32_t, VoiceFontPtr>(font->GetId(), font));
    }
    map->insert_all(read);
    return MethodResult<VoiceFontMapPtr>(map);
}

}  // namespace HalynWeb
