#include "halyn.voicefont.zelm/VoiceFontDeltas.h"

#include "halyn.system/NumberText.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/XmlDocument.h"

using namespace HalynSystem;

namespace HalynVoiceFontZelm {

namespace {

const char kNoSuchProperty[] = "Property does not exist.";
const char kOutOfRange[] = "Property Value out of range.";

String General(double value) {
    char text[64];
    size_t n = NumberText::General(text, sizeof text, value);
    return String(text, n < sizeof text ? n : sizeof text - 1);
}

void AddTag(const XmlElement &entry, const VoiceFontPropertyId &id) {
    // An empty tag is written as an element without text.
    XmlElement tag = id.GetTag().empty() ? AddChildNode(entry, "Tag") : AddChildNode(entry, "Tag", id.GetTag());
    tag.SetAttribute("index", id.GetIndex());
}

uint32_t ReadId(const XmlElement &entry, VoiceFontPropertyId &id) {
    String tag;
    int index = 0;
    if (uint32_t err = entry.XPathGetValue("//Tag/text()", tag).GetError()) return err;
    if (uint32_t err = entry.XPathGetValue("//Tag/@index", index).GetError()) return err;
    id = VoiceFontPropertyId(tag, index);
    return 0;
}

// Reads every entry of path with read(entry, item); the first failure ends
// the reading with an empty list.
template <class T, class Read>
MethodResult<Vector<T>> ReadEntries(const String &text, const char *path, Read read) {
    typedef MethodResult<Vector<T>> Result;
    XmlDocument document;
    if (uint32_t err = Parse(document, text).GetError()) return Result::FromError(err);
    Vector<T> items;
    MethodResult<XmlNodeSet> found = XPathGetNodeSet(document, path);
    if (found.Failed()) return Result(items);
    const XmlNodeSet &set = found.GetValue();
    for (unsigned int i = 0; i < set.u_get_nb_node_in_set(); ++i) {
        T item;
        if (uint32_t err = read(set.XNp_get_node_in_set(i).ToElement(), item)) return Result::FromError(err);
        items.push_back(item);
    }
    return Result(items);
}

template <class T, class Write>
String WriteEntries(const char *root, const char *entryName, const Vector<T> &items, Write write) {
    XmlDocument document;
    XmlElement top = AddChildNode(document, root);
    for (size_t i = 0; i < items.size(); ++i) write(AddChildNode(top, entryName), items[i]);
    return top.XmlToString();
}

template <class T>
bool SameItems(const Vector<T> &a, const Vector<T> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

String VoiceFontPropertyId::ToString() const {
    StringStream out;
    out << m_tag << "." << m_index;
    return out.str();
}

bool VoiceFontDeltas::operator==(const VoiceFontDeltas &o) const { return SameItems(m_deltas, o.m_deltas); }

MethodResult<VoiceFontDeltas> VoiceFontDeltas::FromXml(const String &text) {
    MethodResult<Vector<VoiceFontDelta>> read = ReadEntries<VoiceFontDelta>(
        text, "//FontDeltas/FontDelta", [](const XmlElement &entry, VoiceFontDelta &delta) -> uint32_t {
            VoiceFontPropertyId id;
            double value = 0.0;
            if (uint32_t err = ReadId(entry, id)) return err;
            if (uint32_t err = entry.XPathGetValue("//Value/text()", value).GetError()) return err;
            delta = VoiceFontDelta(id, value);
            return 0;
        });
    if (read.Failed()) return MethodResult<VoiceFontDeltas>::FromError(read.GetError());
    VoiceFontDeltas deltas;
    deltas.m_deltas = read.GetValue();
    return MethodResult<VoiceFontDeltas>(deltas);
}

String VoiceFontDeltas::ToXml() const {
    return WriteEntries("FontDeltas", "FontDelta", m_deltas, [](const XmlElement &entry, const VoiceFontDelta &d) {
        AddTag(entry, d.GetPropertyId());
        AddChildNode(entry, "Value", General(d.GetValue()));
    });
}

bool VoiceFontRule::operator==(const VoiceFontRule &o) const {
    return m_id == o.m_id && m_min == o.m_min && m_max == o.m_max && m_step == o.m_step && m_default == o.m_default;
}

VoiceFontRuleValidationStatus::VoiceFontRuleValidationStatus(const VoiceFontPropertyId &id,
                                                             VoiceFontValidationError code)
    : m_id(id),
      m_code(code),
      m_message(code == VoiceFontValidationErrorNoSuchProperty ? kNoSuchProperty
                : code == VoiceFontValidationErrorOutOfRange   ? kOutOfRange
                                                               : "") {}

bool VoiceFontRuleValidationStatus::operator==(const VoiceFontRuleValidationStatus &o) const {
    return m_id == o.m_id && m_code == o.m_code && m_message == o.m_message;
}

bool VoiceFontRules::operator==(const VoiceFontRules &o) const { return SameItems(m_rules, o.m_rules); }

MethodResult<VoiceFontRules> VoiceFontRules::FromXml(const String &text) {
    MethodResult<Vector<VoiceFontRule>> read = ReadEntries<VoiceFontRule>(
        text, "//FontRules/FontRule", [](const XmlElement &entry, VoiceFontRule &rule) -> uint32_t {
            VoiceFontPropertyId id;
            double min = 0.0, max = 0.0, step = 0.0, def = 0.0;
            if (uint32_t err = ReadId(entry, id)) return err;
            if (uint32_t err = entry.XPathGetValue("//Min/text()", min).GetError()) return err;
            if (uint32_t err = entry.XPathGetValue("//Max/text()", max).GetError()) return err;
            if (uint32_t err = entry.XPathGetValue("//Step/text()", step).GetError()) return err;
            if (uint32_t err = entry.XPathGetValue("//Default/text()", def).GetError()) return err;
            rule.SetPropertyId(id);
            rule.SetMinVal(min);
            rule.SetMaxVal(max);
            rule.SetStep(step);
            rule.SetDefault(def);
            return 0;
        });
    if (read.Failed()) return MethodResult<VoiceFontRules>::FromError(read.GetError());
    VoiceFontRules rules;
    rules.m_rules = read.GetValue();
    return MethodResult<VoiceFontRules>(rules);
}

String VoiceFontRules::ToXml() const {
    return WriteEntries("FontRules", "FontRule", m_rules, [](const XmlElement &entry, const VoiceFontRule &r) {
        AddTag(entry, r.GetPropertyId());
        AddChildNode(entry, "Min", General(r.GetMinVal()));
        AddChildNode(entry, "Max", General(r.GetMaxVal()));
        AddChildNode(entry, "Step", General(r.GetStep()));
        AddChildNode(entry, "Default", General(r.GetDefault()));
    });
}

Vector<VoiceFontRuleValidationStatus> VoiceFontRules::Validate(const VoiceFontDeltas &deltas) const {
    Vector<VoiceFontRuleValidationStatus> statuses;
    const Vector<VoiceFontDelta> &list = deltas.GetDeltas();
    for (size_t i = 0; i < list.size(); ++i) {
        const VoiceFontPropertyId &id = list[i].GetPropertyId();
        const VoiceFontRule *rule = nullptr;
        for (size_t r = 0; r < m_rules.size() && !rule; ++r)
            if (m_rules[r].GetPropertyId() == id) rule = &m_rules[r];
        const double value = list[i].GetValue();
        if (!rule)
            statuses.push_back(VoiceFontRuleValidationStatus(id, VoiceFontValidationErrorNoSuchProperty));
        else if (rule->GetMinVal() > value || value > rule->GetMaxVal())
            statuses.push_back(VoiceFontRuleValidationStatus(id, VoiceFontValidationErrorOutOfRange));
    }
    return statuses;
}

}  // namespace HalynVoiceFontZelm
