// AMF0 reference: marker 0x07, then a 16-bit index of an earlier object.
#pragma once

#include "rtmp/amf/amf_type.h"

class CAmfReference : public CAmfType
{
public:
    CAmfReference() : CAmfType(AMF_REFERENCE) {}
    explicit CAmfReference(WORD index) : CAmfType(AMF_REFERENCE), m_index(index) {}

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override { return 3; }
    int Decode(CFlashStream& stream) override;

private:
    WORD m_index = 0;
};
