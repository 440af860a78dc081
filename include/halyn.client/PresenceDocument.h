// XPIDF presence documents: the body of every presence PUBLISH and NOTIFY.
// Built complete by Create and never changed afterwards; used on the command
// handler's apartment only, no lock.
#pragma once

#include <cstddef>

#include "halyn.client/ClientTypes.h"
#include "halyn.system/Map.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {
class XmlElement;
}

namespace HalynClient {

// Network bodies above this size never reach the XML parser.
constexpr std::size_t kPresenceMaxBodyBytes = 64 * 1024;
// Atoms beyond this many in one body are ignored.
constexpr std::size_t kPresenceMaxAtoms = 64;

class PresenceAtom : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(PresenceAtom, HalynSystem::SharedStaObject)

    static HalynSystem::SmartPtr<PresenceAtom> Create(PresenceState state, const HalynSystem::String &message,
                                                      const HalynSystem::String &atomId,
                                                      const HalynSystem::String &contact,
                                                      const HalynSystem::String &priority,
                                                      const HalynSystem::String &application,
                                                      const HalynSystem::String &displayName);
    // Reads one atom element; never fails: what cannot be read stays empty
    // and offline.
    static HalynSystem::SmartPtr<PresenceAtom> Create(const HalynSystem::String &xml);
    // The same over an element already parsed.
    static HalynSystem::SmartPtr<PresenceAtom> Create(const HalynSystem::XmlElement &atom);

    PresenceState GetPresenceState() const { return m_state; }
    const HalynSystem::String &GetPresenceMessage() const { return m_message; }
    const HalynSystem::String &GetPriority() const { return m_priority; }
    const HalynSystem::String &GetApplication() const { return m_application; }
    const HalynSystem::String &GetContact() const { return m_contact; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    const HalynSystem::String &GetId() const { return m_id; }

    HalynSystem::String ToString() const override;

private:
    PresenceAtom() : m_state(PresenceStateOffline) {}

    PresenceState m_state;
    HalynSystem::String m_message;
    HalynSystem::String m_application;
    HalynSystem::String m_contact;
    HalynSystem::String m_priority;
    HalynSystem::String m_displayName;
    HalynSystem::String m_id;
};

typedef HalynSystem::SmartPtr<PresenceAtom> PresenceAtomPtr;

class PresenceDocument : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(PresenceDocument, HalynSystem::SharedStaObject)

    typedef HalynSystem::Map<HalynSystem::String, PresenceAtomPtr> Atoms;

    static const char PRESENCE_EVENT[];
    static const char PRESENCE_CONTENT_TYPE[];
    static const char WATCHERINFO_EVENT[];
    static const char WATCHERINFO_CONTENT_TYPE[];
    // The address priority every document we build carries. Default: "0.80".
    static constexpr char kDefaultPriority[] = "0.80";

    // Builds the document and its body (empty when offline); forPublication
    // picks the PUBLISH presentity marker, else the NOTIFY one.
    static HalynSystem::SmartPtr<PresenceDocument> Create(
        PresenceState state, const HalynSystem::String &message, const HalynSystem::String &presentityUri,
        const HalynSystem::String &atomId, const HalynSystem::String &contact, const HalynSystem::String &displayName,
        const HalynSystem::String &priority, const HalynSystem::String &application, bool forPublication);
    // What an empty NOTIFY body stands for: the presentity offline, with one
    // atom of no id or contact at the default priority.
    static HalynSystem::SmartPtr<PresenceDocument> Offline(const HalynSystem::String &presentityUri,
                                                           const HalynSystem::String &displayName,
                                                           const HalynSystem::String &application);
    // Reads a body: "" is an empty document; fails with the parse number,
    // the presentity query's error, or 3001 for a body too large to read.
    static HalynSystem::MethodResult<HalynSystem::SmartPtr<PresenceDocument>> Create(const HalynSystem::String &xml);
    // One document per presence element of a list body, in document order;
    // the first that fails fails the list.
    static HalynSystem::MethodResult<HalynSystem::Vector<HalynSystem::SmartPtr<PresenceDocument>>> ParseListDocument(
        const HalynSystem::String &xml);

    // Made on first use and never freed: every "not found" answer.
    static const HalynSystem::String &GetPresenceEmptyString();

    const HalynSystem::String &GetNotifyBody() const { return m_body; }
    const HalynSystem::String &GetPresentityUri() const { return m_presentityUri; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    const Atoms &GetPresenceAtoms() const { return m_atoms; }

    PresenceState GetPresenceState(const HalynSystem::String &atomId) const;
    const HalynSystem::String &GetPresenceMessage(const HalynSystem::String &atomId) const;
    const HalynSystem::String &GetApplication(const HalynSystem::String &atomId) const;

private:
    PresenceDocument() {}
    static HalynSystem::MethodResult<HalynSystem::SmartPtr<PresenceDocument>> Read(const HalynSystem::XmlElement &root,
                                                                                   const HalynSystem::String &body);

    HalynSystem::String m_body;
    HalynSystem::String m_presentityUri;
    HalynSystem::String m_displayName;
    Atoms m_atoms;
};

typedef HalynSystem::SmartPtr<PresenceDocument> PresenceDocumentPtr;

}  // namespace HalynClient
