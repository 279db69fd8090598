// A data message (type 18):
//   data = action-string *(parameter)
// Parameters read from null or undefined are left out. The first ECMA array
// among the parameters (stream metadata) is kept at hand.
// Ownership: a data message made for receiving owns its parameters; one
// made with an action owns them only when asked to.
#pragma once

#include <string>

#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/pdu/rtmp_param_list.h"
#include "rtmp/pdu/rtmp_pdu_base.h"

class CRtmpNotify : public CRtmpPduBase
{
public:
    // For receiving.
    CRtmpNotify();
    CRtmpNotify(const std::string& action, BYTE owns);

    void SetParams(CAmfType* value);

    const std::string& GetAction() const { return m_action.GetValue(); }
    const AmfValueList& GetParams() const { return m_params.Get(); }
    // Null when index is out of range.
    CAmfType* GetValue(DWORD index) const { return m_params.At(index); }
    // The first ECMA array among the parameters, or null.
    CAmfECMAArray* GetArray() const { return m_pArray; }

    int Encode(CFlashStream& stream) override;
    // A failed action does not stop the parameters from being read.
    int Decode(CFlashStream& stream) override;
    DWORD GetLength() const override;
    RtmpObjectType GetType() const override { return RTMP_OBJECT_NOTIFY; }

private:
    CAmfString m_action;
    CRtmpParamList m_params;
    CAmfECMAArray* m_pArray;
};
