#include "halyn.system/ReturnMessage.h"

namespace HalynSystem {

ReturnMessage::ReturnMessage(const AsyncResultId &asyncResultId, AutoPtr<Object> &result, uint32_t errorCode)
    : m_asyncResultId(asyncResultId), m_result(result), m_errorCode(errorCode) {}

ReturnMessage::ReturnMessage(const AsyncResultId &asyncResultId, uint32_t errorCode)
    : m_asyncResultId(asyncResultId), m_errorCode(errorCode) {}

String ReturnMessage::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_asyncResultId=" << m_asyncResultId.ToString() << " m_result=";
    if (!m_result.IsNull()) text << m_result->ToString();
    return text.str();
}

}  // namespace HalynSystem
