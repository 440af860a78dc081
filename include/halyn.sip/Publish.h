// A presence publication. An object of the client's apartment.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynSip {

class Publish : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Publish, HalynSystem::SharedStaObject)

    virtual HalynCore::SipUri GetTo() = 0;
    virtual SipFrom GetFrom() = 0;
    virtual HalynSystem::String GetContentType() = 0;
    virtual HalynSystem::String GetBody() = 0;
    virtual void SetBody(const HalynSystem::String &body) = 0;
    virtual int GetFatalErrorCode() = 0;
    virtual void SetFatalErrorCode(int code) = 0;
    virtual HalynSystem::String GetCallId() = 0;
    virtual void Stop() = 0;
    virtual SipHeaders GetSipHeaders() = 0;
    virtual HalynSystem::String GetSipETag() = 0;
    virtual void SetExpiration(const HalynSystem::TimeSpan &expiration) = 0;
};

}  // namespace HalynSip
