// A command message:
//   command = [0x00] action-string transaction-id-number *(parameter)
// The AMF0 form is message type 20; the AMF3 form (type 17) starts with one
// zero byte and otherwise carries the same AMF0 values. Parameters read
// from null or undefined are left out, so received parameter positions count
// only the other values.
// Ownership: a command made for receiving owns its parameters; one made for
// sending (with an action) does not: the caller keeps what it passes to
// SetParams alive until the command is written, and destroys it.
#pragma once

#include <string>

#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/pdu/rtmp_param_list.h"
#include "rtmp/pdu/rtmp_pdu_base.h"

class CRtmpInvoke : public CRtmpPduBase
{
public:
    // For receiving; amf0 is 1 for type 20 and 0 for type 17.
    explicit CRtmpInvoke(BYTE amf0);
    // For sending.
    CRtmpInvoke(const std::string& action, DWORD transactionId, BYTE amf0);

    void SetParams(CAmfType* value) { m_params.Append(value); }

    const std::string& GetAction() const { return m_action.GetValue(); }
    double GetInvokeID() const { return m_transactionId.GetValue(); }
    const AmfValueList& GetParams() const { return m_params.Get(); }
    DWORD GetParamNum() const { return static_cast<DWORD>(m_params.Get().size()); }
    // Null when index is out of range.
    CAmfType* GetValue(DWORD index) const { return m_params.At(index); }
    // The first member so named inside the object parameters (plain objects
    // only, not typed objects or ECMA arrays), or null.
    CAmfType* GetValue(const std::string& name) const;

    int Encode(CFlashStream& stream) override;
    int Decode(CFlashStream& stream) override;
    DWORD GetLength() const override;
    RtmpObjectType GetType() const override { return m_bAmf0 ? RTMP_OBJECT_INVOKE : RTMP_OBJECT_FLEX_MESSAGE; }

private:
    CAmfString m_action;
    CAmfNumber m_transactionId;
    CRtmpParamList m_params;
    BYTE m_bAmf0;
};
