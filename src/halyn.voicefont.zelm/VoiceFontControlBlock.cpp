#include "halyn.voicefont.zelm/VoiceFontControlBlock.h"

#include <cstring>

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/NumberText.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.voicefont.zelm/VoiceFontDeltas.h"
#include "halyn/hn_memory.h"

using namespace HalynSystem;

namespace HalynVoiceFontZelm {

namespace {

struct FeatureName {
    const char *name;
    ZELM_feature_option ZELM_Ctl::*member;
};

// Memory order of the record.
const FeatureName kFeatures[] = {
    {"lpc_warp", &ZELM_Ctl::lpc_warp}, {"res_osc", &ZELM_Ctl::res_osc},       {"echo", &ZELM_Ctl::echo},
    {"freq_mag", &ZELM_Ctl::freq_mag}, {"freq_phase", &ZELM_Ctl::freq_phase}, {"equalizer", &ZELM_Ctl::equalizer},
    {"noisemix", &ZELM_Ctl::noisemix}, {"TD_pitch", &ZELM_Ctl::TD_pitch},     {"master_gain", &ZELM_Ctl::master_gain},
    {"unison_1", &ZELM_Ctl::unison_1}, {"unison_2", &ZELM_Ctl::unison_2},     {"autotune", &ZELM_Ctl::autotune},
};

// The writer's order; nullptr stands for the font name element.
const char *const kWriteOrder[] = {"TD_pitch",   "echo",     "equalizer", nullptr,   "freq_mag",
                                   "freq_phase", "lpc_warp", "noisemix",  "res_osc", "master_gain",
                                   "unison_1",   "unison_2", "autotune"};

const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "<java version=\"1.6.0_02\" class=\"java.beans.XMLDecoder\">"
    "<object class=\"com.brightmoor.zelm.ZELM_Ctl\">";
const char kFooter[] = "</object></java>";

ZELM_Ctl *NewCtl() {
    void *block = hn_malloc_internal(sizeof(ZELM_Ctl));
    // A definition without its record cannot exist; the allocator only fails
    // when the process is out of memory.
    HN_CHECK_FATAL(block != nullptr, "m_ctl != NULL");
    std::memset(block, 0, sizeof(ZELM_Ctl));
    return static_cast<ZELM_Ctl *>(block);
}

String General(double value) {
    char text[64];
    size_t n = NumberText::General(text, sizeof text, value);
    return String(text, n < sizeof text ? n : sizeof text - 1);
}

// Only the characters the document's readers would take as markup.
String EscapeName(const String &name) {
    String out;
    for (size_t i = 0; i < name.length(); ++i) {
        char c = name.data()[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

uint32_t ReadArgs(const XmlElement &args, ZELM_feature_option &feature) {
    for (XmlElement e = args.FirstChildElement(); !e.IsNull(); e = e.NextSiblingElement()) {
        if (e.Value() != "void") continue;
        int index = 0;
        double value = 0.0;
        if (uint32_t err = e.XPathGetValue("//@index", index).GetError()) return err;
        if (uint32_t err = e.XPathGetValue("//float/text()", value).GetError()) return err;
        if (index < 0 || index >= kFontArgumentCount) return kErrorNoReason;
        feature.args[index] = value;
    }
    return 0;
}

uint32_t ReadFeature(const XmlElement &element, ZELM_feature_option &feature) {
    for (XmlElement e = element.FirstChildElement(); !e.IsNull(); e = e.NextSiblingElement()) {
        if (e.Value() != "void") continue;
        String property;
        if (e.XPathGetValue("//@property", property).Failed()) continue;
        if (property == "args") {
            if (uint32_t err = ReadArgs(e, feature)) return err;
        } else if (property == "type") {
            feature.type = e.XPathGetInt32Default("//int/text()", 0);
        }
    }
    return 0;
}

uint32_t ReadDocument(const XmlDocument &document, VoiceFontControlBlock &block, String &name) {
    MethodResult<XmlNodeSet> found = XPathGetNodeSet(document, "//java/object/void");
    if (found.Failed() || found.GetValue().u_get_nb_node_in_set() == 0)
        found = XPathGetNodeSet(document, "//voicefont/void");
    if (found.Failed()) return 0;
    const XmlNodeSet &set = found.GetValue();
    for (unsigned int i = 0; i < set.u_get_nb_node_in_set(); ++i) {
        XmlElement element = set.XNp_get_node_in_set(i).ToElement();
        String property;
        if (uint32_t err = element.XPathGetValue("//@property", property).GetError()) return err;
        if (property == "fontName") {
            if (uint32_t err = element.XPathGetValue("//string/text()", name).GetError()) return err;
            continue;
        }
        ZELM_feature_option *feature = FontFeature(*block.GetControlBlock(), property);
        if (!feature) return kErrorNoReason;
        if (uint32_t err = ReadFeature(element, *feature)) return err;
    }
    return 0;
}

}  // namespace

ZELM_feature_option *FontFeature(ZELM_Ctl &ctl, const String &name) {
    for (const FeatureName &f : kFeatures)
        if (name == f.name) return &(ctl.*f.member);
    return nullptr;
}

const ZELM_feature_option *FontFeature(const ZELM_Ctl &ctl, const String &name) {
    return FontFeature(const_cast<ZELM_Ctl &>(ctl), name);
}

VoiceFontControlBlock::VoiceFontControlBlock() : m_ctl(NewCtl()) {}

VoiceFontControlBlock::VoiceFontControlBlock(const ZELM_Ctl &ctl, const String &fontName)
    : m_fontName(fontName), m_ctl(NewCtl()) {
    std::memcpy(m_ctl, &ctl, sizeof ctl);
}

VoiceFontControlBlock::VoiceFontControlBlock(const VoiceFontControlBlock &other)
    : m_fontName(other.m_fontName), m_ctl(NewCtl()) {
    std::memcpy(m_ctl, other.m_ctl, sizeof *m_ctl);
}

VoiceFontControlBlock &VoiceFontControlBlock::operator=(const VoiceFontControlBlock &other) {
    if (this != &other) {
        m_fontName = other.m_fontName;
        std::memcpy(m_ctl, other.m_ctl, sizeof *m_ctl);
    }
    return *this;
}

VoiceFontControlBlock::~VoiceFontControlBlock() { hn_free_internal(m_ctl); }

bool VoiceFontControlBlock::operator==(const VoiceFontControlBlock &other) const {
    return m_fontName == other.m_fontName && std::memcmp(m_ctl, other.m_ctl, sizeof *m_ctl) == 0;
}

void VoiceFontControlBlock::SetControlBlockSampleRate(uint32_t rate) {
    m_ctl->rate_mode = rate == 8000 ? 0 : rate == 16000 ? 1 : rate == 32000 ? 2 : 3;
}

MethodResult<VoiceFontControlBlock> VoiceFontControlBlock::FromXml(const String &text, uint32_t sampleRate) {
    XmlDocument document;
    if (uint32_t err = Parse(document, text).GetError()) return MethodResult<VoiceFontControlBlock>::FromError(err);
    VoiceFontControlBlock block;
    block.SetControlBlockSampleRate(sampleRate);
    String name;
    if (uint32_t err = ReadDocument(document, block, name)) return MethodResult<VoiceFontControlBlock>::FromError(err);
    block.m_fontName = name;
    return MethodResult<VoiceFontControlBlock>(block);
}

String VoiceFontControlBlock::ToXml(const ZELM_feature_option &feature, const String &name) {
    String args;
    for (int i = 0; i < kFontArgumentCount; ++i) {
        if (feature.args[i] == 0.0) continue;
        StringStream index;
        index << i;
        args += "<void index=\"" + index.str() + "\"><float>" + General(feature.args[i]) + "</float></void>";
    }
    if (args.empty()) return String();
    StringStream type;
    type << feature.type;
    return "<void property=\"" + name + "\"><void property=\"args\">" + args + "</void><void property=\"type\"><int>" +
           type.str() + "</int></void></void>";
}

String VoiceFontControlBlock::ToXml() const {
    String out(kHeader);
    for (const char *name : kWriteOrder) {
        if (!name) {
            out += "<void property=\"fontName\"><string>" + EscapeName(m_fontName) + "</string></void>";
            continue;
        }
        out += ToXml(*FontFeature(*m_ctl, name), name);
    }
    out += kFooter;
    return out;
}

Vector<VoiceFontRuleValidationStatus> VoiceFontControlBlock::ApplyDeltas(const VoiceFontDeltas &deltas,
                                                                         VoiceFontControlBlock &result) const {
    Vector<VoiceFontRuleValidationStatus> statuses;
    result = *this;
    const Vector<VoiceFontDelta> &list = deltas.GetDeltas();
    for (size_t i = 0; i < list.size(); ++i) {
        const VoiceFontPropertyId &id = list[i].GetPropertyId();
        ZELM_feature_option *feature = FontFeature(*result.m_ctl, id.GetTag());
        if (feature && id.GetIndex() >= 0 && id.GetIndex() < kFontArgumentCount)
            feature->args[id.GetIndex()] = list[i].GetValue();
        else
            statuses.push_back(VoiceFontRuleValidationStatus(id, VoiceFontValidationErrorNoSuchProperty));
    }
    if (statuses.size() > 0) result = *this;
    return statuses;
}

}  // namespace HalynVoiceFontZelm
