/*
 * Builds and reads data messages: an action string followed by the parameter list. m_pArray only
 * points into that list, so it is valid as long as the list's values are and is not deleted
 * separately.
 */
#include "rtmp/pdu/rtmp_notify.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

CRtmpNotify::CRtmpNotify() : m_action("", 0), m_params(1), m_pArray(nullptr)
{
}

CRtmpNotify::CRtmpNotify(const std::string& action, BYTE owns) : m_action(action, 0), m_params(owns), m_pArray(nullptr)
{
}

void CRtmpNotify::SetParams(CAmfType* value)
{
    m_params.Append(value);
    if (value->GetType() == AMF_ECMA_ARRAY) {
        // At most one ECMA array is expected when building a message.
        RV_ASSERT(!m_pArray);
        m_pArray = static_cast<CAmfECMAArray*>(value);
    }
}

int CRtmpNotify::Encode(CFlashStream& stream)
{
    const int rv = m_action.Encode(stream);
    return m_params.Encode(stream, rv);
}

int CRtmpNotify::Decode(CFlashStream& stream)
{
    const int rv = m_action.Decode(stream);
    const int result = m_params.Decode(stream, AMF_READER_DATA, rv);
    // The search runs whatever result the reading gave, and the null check keeps the first array
    // found.
    for (CAmfType* value : m_params.Get()) {
        if (!m_pArray && value->GetType() == AMF_ECMA_ARRAY) {
            m_pArray = static_cast<CAmfECMAArray*>(value);
        }
    }
    return result;
}

DWORD CRtmpNotify::GetLength() const
{
    return m_action.GetEncodeLen() + m_params.GetEncodeLen();
}
