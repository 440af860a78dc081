// Participant: one entry of a channel's participant page. WebResponse: the
// raw reply of a pass-through web call.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.system/HttpResponse.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.web/ContainersAndLeaves.h"

namespace HalynWeb {

class Participant;
typedef HalynSystem::SmartPtr<Participant> ParticipantPtr;

class Participant : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Participant, HalynSystem::SharedStaObject)

public:
    // The constructor is private, so a participant starts its life here, already owned by a smart
    // pointer. The reader of the page then fills it through the setters.
    static ParticipantPtr Create() { return ParticipantPtr::FromNew(new Participant()); }

    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetDisplayName(const HalynSystem::String &v) { m_displayName = v; }
    // Returns a reference into this object. Copy the value if it has to outlive the participant or
    // a later SetUri.
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    void SetUri(const HalynCore::SipUri &v) { m_uri = v; }
    const HalynSystem::String &GetAccountName() const { return m_accountName; }
    void SetAccountName(const HalynSystem::String &v) { m_accountName = v; }
    uint32_t GetAccountId() const { return m_accountId; }
    void SetAccountId(uint32_t v) { m_accountId = v; }
    bool GetIsModerator() const { return m_isModerator; }
    void SetIsModerator(bool v) { m_isModerator = v; }
    bool GetIsOwner() const { return m_isOwner; }
    void SetIsOwner(bool v) { m_isOwner = v; }
    bool GetIsAudioMuted() const { return m_isAudioMuted; }
    void SetIsAudioMuted(bool v) { m_isAudioMuted = v; }
    bool GetIsTextMuted() const { return m_isTextMuted; }
    void SetIsTextMuted(bool v) { m_isTextMuted = v; }

    HalynSystem::String ToString() const override;

private:
    // The number and the flags have no default of their own and would be indeterminate without
    // this list; the strings and the URI construct themselves. An element that a reader does not
    // set thus shows as id 0 or false.
    Participant()
        : m_accountId(0), m_isModerator(false), m_isOwner(false), m_isAudioMuted(false), m_isTextMuted(false) {}
    HalynSystem::String m_displayName;
    HalynCore::SipUri m_uri;
    HalynSystem::String m_accountName;
    uint32_t m_accountId;
    bool m_isModerator;
    bool m_isOwner;
    bool m_isAudioMuted;
    bool m_isTextMuted;
};

class WebResponse;
typedef HalynSystem::SmartPtr<WebResponse> WebResponsePtr;

class WebResponse : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(WebResponse, HalynSystem::SharedStaObject)

public:
    // Gives an empty response with neither type nor content; both are set separately afterwards.
    static WebResponsePtr Create() { return WebResponsePtr::FromNew(new WebResponse()); }

    const HalynSystem::HttpContentType &GetContentType() const { return m_contentType; }
    void SetContentType(const HalynSystem::HttpContentType &v) { m_contentType = v; }
    const HalynSystem::String &GetContent() const { return m_content; }
    // Independent of SetContentType, so a caller that replaces the content must also replace the
    // type if it differs.
    void SetContent(const HalynSystem::String &v) { m_content = v; }

    // The content type and the content's length: replies may hold secrets.
    HalynSystem::String ToString() const override;

private:
    WebResponse() {}
    HalynSystem::HttpContentType m_contentType;
    HalynSystem::String m_content;
};

// Participant fills both type parameters, the container and the leaf, because a participant list
// has no second kind of entry.
typedef PagedContainersAndLeaves<Participant, Participant> ParticipantPage;
// An AutoPtr, not a SmartPtr: the page itself has a single owner, while its participants are
// reference-counted objects.
typedef HalynSystem::AutoPtr<ParticipantPage> ParticipantPagePtr;

}  // namespace HalynWeb
