// The payload of a return message: the outcome of one cross-apartment call,
// matched to its AsyncResult by id. Built on the target's thread, then
// touched only by the caller's apartment.
#pragma once

#include <cstdint>

#include "halyn.system/AsyncResult.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class ReturnMessage : public Object {
    HALYN_CLASS_NAME(ReturnMessage, Object)

    // Takes the object out of result, which is left empty.
    ReturnMessage(const AsyncResultId &asyncResultId, AutoPtr<Object> &result, uint32_t errorCode);
    // No result.
    ReturnMessage(const AsyncResultId &asyncResultId, uint32_t errorCode);

    const AsyncResultId &GetAsyncResultId() const { return m_asyncResultId; }
    const AutoPtr<Object> &GetResult() const { return m_result; }
    // Moves the result out; the message keeps none.
    AutoPtr<Object> TakeResult() { return m_result; }
    uint32_t GetErrorCode() const { return m_errorCode; }
    // Always empty.
    const String &GetErrorMessage() const { return m_errorMessage; }

    // The Object text, " m_asyncResultId=" and the id's text, " m_result="
    // and the result's text when one is held.
    String ToString() const override;

private:
    AsyncResultId m_asyncResultId;
    AutoPtr<Object> m_result;
    uint32_t m_errorCode;
    String m_errorMessage;
};

}  // namespace HalynSystem
