/*
 * Builds and reads command messages: the action string, the transaction id, then the parameter
 * list. The three parts write themselves in that order, and a result code is threaded through them
 * into the parameter list, which returns the final one. Both wire forms share this code and differ
 * by a single leading byte.
 */
#include "rtmp/pdu/rtmp_invoke.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "rtmp/amf/amf_simple_object.h"

CRtmpInvoke::CRtmpInvoke(BYTE amf0) : m_action("", 0), m_params(1), m_bAmf0(amf0)
{
}

CRtmpInvoke::CRtmpInvoke(const std::string& action, DWORD transactionId, BYTE amf0)
    : m_action(action, 0), m_transactionId(transactionId), m_params(0), m_bAmf0(amf0)
{
}

CAmfType* CRtmpInvoke::GetValue(const std::string& name) const
{
    // Members are searched in parameter order, so an earlier object hides a member of the same
    // name in a later one.
    for (CAmfType* value : m_params.Get()) {
        if (value->GetType() != AMF_OBJECT) {
            continue;
        }
        CAmfType* member = static_cast<CAmfSimpleObject*>(value)->GetValue(name);
        if (member) {
            return member;
        }
    }
    return nullptr;
}

int CRtmpInvoke::Encode(CFlashStream& stream)
{
    if (!m_bAmf0) {
        stream.PutUI8(0);
    }
    m_action.Encode(stream);
    const int rv = m_transactionId.Encode(stream);
    // Without parameters the list hands back rv, so the result is then that of the transaction id.
    return m_params.Encode(stream, rv);
}

int CRtmpInvoke::Decode(CFlashStream& stream)
{
    if (!m_bAmf0) {
        UI8 ignored = 0;
        stream.GetUI8(ignored);
    }
    int rv = m_action.Decode(stream);
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    // The type marker is taken off here, before the number decodes itself, so that a command
    // without a numeric id is refused.
    UI8 byType = 0;
    rv = stream.GetUI8(byType);
    if (RV_FAILED(rv)) {
        return rv;
    }
    RV_ASSERT_RETURN(byType == AMF_NUMBER, RV_ERROR_FAILURE);
    rv = m_transactionId.Decode(stream);
    return m_params.Decode(stream, AMF_READER_COMMAND, rv);
}

DWORD CRtmpInvoke::GetLength() const
{
    return (m_bAmf0 ? 0 : 1) + m_action.GetEncodeLen() + m_transactionId.GetEncodeLen() + m_params.GetEncodeLen();
}
