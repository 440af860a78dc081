#include "halyn.client/PresenceDocument.h"

#include <cstring>

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/XmlDocument.h"

using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::StringStream;
using HalynSystem::Vector;
using HalynSystem::XmlDocument;
using HalynSystem::XmlElement;
using HalynSystem::XmlNodeSet;

namespace HalynClient {

const char PresenceDocument::PRESENCE_EVENT[] = "presence";
const char PresenceDocument::PRESENCE_CONTENT_TYPE[] = "application/xpidf+xml";
const char PresenceDocument::WATCHERINFO_EVENT[] = "presence.winfo";
const char PresenceDocument::WATCHERINFO_CONTENT_TYPE[] = "application/watcherinfo+xml";

namespace {

struct Words {
    PresenceState state;
    const char *status;
    const char *substatus;
};

// What is written; the first entry of each state is its written pair.
const Words kPairs[] = {
    {PresenceStateOnline, "open", "online"},
    {PresenceStateBusy, "inuse", "busy"},
    {PresenceStateBeRightBack, "inactive", "berightback"},
    {PresenceStateAway, "inactive", "away"},
    {PresenceStateOnThePhone, "inuse", "onthephone"},
    {PresenceStateOutToLunch, "inactive", "outtolunch"},
    // Read only: older publishers still send these.
    {PresenceStateOnline, "open", "online-slc"},
    {PresenceStateAway, "inactive", "idle"},
};

const Words *WrittenWords(PresenceState state) {
    for (const Words &w : kPairs)
        if (w.state == state) return &w;
    return nullptr;
}

bool ReadPair(const String &status, const String &substatus, PresenceState &state) {
    for (const Words &w : kPairs) {
        if (status == w.status && substatus == w.substatus) {
            state = w.state;
            return true;
        }
    }
    return false;
}

// Cuts text at marker when the marker stands after the first character.
void CutAt(String &text, const char *marker) {
    size_t at = text.find(marker, 1);
    if (at != String::npos) text = text.substr(0, at);
}

bool CutIfPresent(String &text, const char *marker) {
    size_t at = text.find(marker, 1);
    if (at == String::npos) return false;
    text = text.substr(0, at);
    return true;
}

// The properties document as this system writes it, around a message the
// parser would hand back unchanged (no markup, entity or whitespace to
// condense), read without a second parse.
bool PlainNotes(const String &note, String &message) {
    static const char kOpen[] = "<properties><notes>";
    static const char kClose[] = "</notes></properties>";
    const size_t open = sizeof kOpen - 1, close = sizeof kClose - 1;
    if (note.length() < open + close || std::memcmp(note.data(), kOpen, open) != 0 ||
        std::memcmp(note.data() + note.length() - close, kClose, close) != 0)
        return false;
    const char *text = note.data() + open;
    const size_t length = note.length() - open - close;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '<' || c == '&' || c == '>' || static_cast<unsigned char>(c) < 0x20) return false;
        if (c == ' ' && (i == 0 || i + 1 == length || text[i + 1] == ' ')) return false;
    }
    message = String(text, length);
    return true;
}

String PropertiesText(const String &message) {
    XmlDocument properties;
    XmlElement root(String("properties"));
    properties.LinkEndChild(root);
    HalynSystem::AddChildNode(root, "notes", message);
    return HalynSystem::XmlToString(root);
}

}  // namespace

SmartPtr<PresenceAtom> PresenceAtom::Create(PresenceState state, const String &message, const String &atomId,
                                            const String &contact, const String &priority, const String &application,
                                            const String &displayName) {
    SmartPtr<PresenceAtom> atom = SmartPtr<PresenceAtom>::FromNew(new PresenceAtom());
    atom->m_state = state;
    atom->m_message = message;
    atom->m_id = atomId;
    atom->m_contact = contact;
    atom->m_priority = priority;
    atom->m_application = application;
    atom->m_displayName = displayName;
    return atom;
}

SmartPtr<PresenceAtom> PresenceAtom::Create(const String &xml) {
    if (xml.length() > kPresenceMaxBodyBytes) {
        HN_LOG_ERROR("PresenceAtom: body of " << xml.length() << " bytes not read");
        return SmartPtr<PresenceAtom>::FromNew(new PresenceAtom());
    }
    XmlDocument document;
    if (HalynSystem::Parse(document, xml).GetError() != 0) return SmartPtr<PresenceAtom>::FromNew(new PresenceAtom());
    return Create(document.RootElement());
}

SmartPtr<PresenceAtom> PresenceAtom::Create(const XmlElement &element) {
    SmartPtr<PresenceAtom> atom = SmartPtr<PresenceAtom>::FromNew(new PresenceAtom());
    if (element.IsNull()) return atom;
    String id, contact, priority, status, substatus, note, application;
    element.XPathGetValueDefault("//@id", id, "");
    element.XPathGetValueDefault("//address/@uri", contact, "");
    element.XPathGetValueDefault("//address/@priority", priority, "");

    HalynSystem::VoidMethodResult read = element.XPathGetValue("//address/status/@status", status);
    if (read.GetError() != 0) {
        status = String();
        HN_LOG_ERROR(atom->ToString() << " no status, error " << read.GetError() << " in " << element.XmlToString());
    } else {
        read = element.XPathGetValue("//address/msnsubstatus/@substatus", substatus);
        if (read.GetError() != 0) {
            substatus = String();
            if (status != "closed")
                HN_LOG_ERROR(atom->ToString()
                             << " no substatus, error " << read.GetError() << " in " << element.XmlToString());
        }
    }

    if (contact.length() >= 9) CutAt(contact, ";user=ip");
    // Short ids are only unique together with the device's contact.
    if (id.length() <= 10 && contact.find(":", 6) != String::npos) id = id + contact;

    element.XPathGetValueDefault("//address/note/text()", note, "");
    element.XPathGetValueDefault("//address/application/text()", application, "");
    atom->m_id = id;
    atom->m_contact = contact;
    atom->m_priority = priority;
    atom->m_application = application;

    if (status == "closed") return atom;
    PresenceState state = PresenceStateOffline;
    if (!ReadPair(status, substatus, state)) return atom;
    atom->m_state = state;
    atom->m_message = note;
    // The note normally holds a properties document; plain text stays as is.
    if (PlainNotes(note, atom->m_message)) return atom;
    XmlDocument properties;
    if (HalynSystem::Parse(properties, note).GetError() == 0) {
        String notes;
        if (HalynSystem::XPathGetValue(properties, "//properties/notes/text()", notes).GetError() == 0)
            atom->m_message = notes;
    }
    return atom;
}

String PresenceAtom::ToString() const {
    StringStream s;
    s << SharedStaObject::ToString() << " m_state=" << static_cast<uint32_t>(m_state) << " m_message=" << m_message;
    return s.str();
}

SmartPtr<PresenceDocument> PresenceDocument::Create(PresenceState state, const String &message,
                                                    const String &presentityUri, const String &atomId,
                                                    const String &contact, const String &displayName,
                                                    const String &priority, const String &application,
                                                    bool forPublication) {
    SmartPtr<PresenceDocument> document = SmartPtr<PresenceDocument>::FromNew(new PresenceDocument());
    document->m_presentityUri = presentityUri;
    document->m_displayName = displayName;
    document->m_atoms.insert(atomId,
                             PresenceAtom::Create(state, message, atomId, contact, priority, application, displayName));
    if (state == PresenceStateOffline) return document;

    const Words *words = WrittenWords(state);
    XmlDocument xml;
    XmlElement presence(String("presence"));
    xml.LinkEndChild(presence);
    HalynSystem::AddChildNode(presence, "presentity")
        .SetAttribute("uri", presentityUri + (forPublication ? ";method=PUBLISH" : ";method=SUBSCRIBE"));
    HalynSystem::AddChildNode(presence, "display").SetAttribute("name", displayName);
    XmlElement atom = HalynSystem::AddChildNode(presence, "atom");
    atom.SetAttribute("id", atomId);
    XmlElement address = HalynSystem::AddChildNode(atom, "address");
    address.SetAttribute("uri", contact + ";user=ip");
    address.SetAttribute("priority", priority);
    HalynSystem::AddChildNode(address, "status").SetAttribute("status", words ? words->status : "");
    HalynSystem::AddChildNode(address, "msnsubstatus").SetAttribute("substatus", words ? words->substatus : "");
    HalynSystem::AddChildNode(address, "note", PropertiesText(message));
    HalynSystem::AddChildNode(address, "application", application);
    document->m_body = String("<?xml version=\"1.0\"?>\r\n") + HalynSystem::XmlToString(presence);
    return document;
}

SmartPtr<PresenceDocument> PresenceDocument::Offline(const String &presentityUri, const String &displayName,
                                                     const String &application) {
    return Create(PresenceStateOffline, String(), presentityUri, String(), String(), displayName,
                  String(kDefaultPriority), application, false);
}

MethodResult<SmartPtr<PresenceDocument>> PresenceDocument::Create(const String &xml) {
    typedef MethodResult<SmartPtr<PresenceDocument>> Result;
    if (xml.empty()) return Result(SmartPtr<PresenceDocument>::FromNew(new PresenceDocument()));
    if (xml.length() > kPresenceMaxBodyBytes) {
        HN_LOG_ERROR("PresenceDocument: body of " << xml.length() << " bytes not read");
        return Result::FromError(HalynSystem::kErrorInvalidArgument);
    }
    XmlDocument document;
    HalynSystem::VoidMethodResult parsed = HalynSystem::Parse(document, xml);
    if (parsed.GetError() != 0) return Result::FromError(parsed.GetError());
    return Read(document.RootElement(), xml);
}

MethodResult<SmartPtr<PresenceDocument>> PresenceDocument::Read(const XmlElement &root, const String &body) {
    typedef MethodResult<SmartPtr<PresenceDocument>> Result;
    String uri;
    HalynSystem::VoidMethodResult read = root.XPathGetValue("//presence/presentity/@uri", uri);
    if (read.GetError() != 0) return Result::FromError(read.GetError());
    if (!CutIfPresent(uri, ";method=SUBSCRIBE")) CutIfPresent(uri, ";method=PUBLISH");

    SmartPtr<PresenceDocument> document = SmartPtr<PresenceDocument>::FromNew(new PresenceDocument());
    document->m_presentityUri = uri;
    document->m_body = body;
    MethodResult<XmlNodeSet> atoms = root.XPathGetNodeSet("//presence/atom");
    if (atoms.GetError() == 0) {
        unsigned int count = atoms.GetValue().u_get_nb_node_in_set();
        if (count > kPresenceMaxAtoms) {
            HN_LOG_ERROR("PresenceDocument: " << count << " atoms, reading the first " << kPresenceMaxAtoms);
            count = kPresenceMaxAtoms;
        }
        for (unsigned int i = 0; i < count; ++i) {
            PresenceAtomPtr atom = PresenceAtom::Create(atoms.GetValue().XNp_get_node_in_set(i).ToElement());
            document->m_atoms[atom->GetId()] = atom;  // a later atom with the same id wins
        }
    }
    return Result(document);
}

MethodResult<Vector<SmartPtr<PresenceDocument>>> PresenceDocument::ParseListDocument(const String &xml) {
    typedef MethodResult<Vector<SmartPtr<PresenceDocument>>> Result;
    Vector<SmartPtr<PresenceDocument>> documents;
    if (xml.empty()) return Result(documents);
    if (xml.length() > kPresenceMaxBodyBytes) {
        HN_LOG_ERROR("PresenceDocument: list of " << xml.length() << " bytes not read");
        return Result::FromError(HalynSystem::kErrorInvalidArgument);
    }
    XmlDocument document;
    HalynSystem::VoidMethodResult parsed = HalynSystem::Parse(document, xml);
    if (parsed.GetError() != 0) return Result::FromError(parsed.GetError());
    MethodResult<XmlNodeSet> presences = document.RootElement().XPathGetNodeSet("//presence");
    if (presences.GetError() != 0) return Result(documents);
    for (unsigned int i = 0; i < presences.GetValue().u_get_nb_node_in_set(); ++i) {
        XmlElement presence = presences.GetValue().XNp_get_node_in_set(i).ToElement();
        MethodResult<SmartPtr<PresenceDocument>> one = Read(presence, presence.XmlToString());
        if (one.GetError() != 0) return Result::FromError(one.GetError());
        documents.push_back(one.GetValue());
    }
    return Result(documents);
}

const String &PresenceDocument::GetPresenceEmptyString() {
    static const String *empty = new String();
    return *empty;
}

PresenceState PresenceDocument::GetPresenceState(const String &atomId) const {
    Atoms::const_iterator found = m_atoms.find(atomId);
    return found == m_atoms.end() ? PresenceStateOffline : found->second->GetPresenceState();
}

const String &PresenceDocument::GetPresenceMessage(const String &atomId) const {
    Atoms::const_iterator found = m_atoms.find(atomId);
    return found == m_atoms.end() ? GetPresenceEmptyString() : found->second->GetPresenceMessage();
}

const String &PresenceDocument::GetApplication(const String &atomId) const {
    Atoms::const_iterator found = m_atoms.find(atomId);
    return found == m_atoms.end() ? GetPresenceEmptyString() : found->second->GetApplication();
}

}  // namespace HalynClient
