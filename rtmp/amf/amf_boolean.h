// AMF0 boolean: marker 0x01, then one byte, 1 for true and 0 for false.
#pragma once

#include "rtmp/amf/amf_type.h"

class CAmfBoolean : public CAmfType
{
public:
    CAmfBoolean() : CAmfType(AMF_BOOLEAN) {}
    explicit CAmfBoolean(BYTE value) : CAmfType(AMF_BOOLEAN), m_value(value) {}

    // The value as given, or 1 / 0 as read.
    BYTE GetValue() const { return m_value; }

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override { return 2; }
    int Decode(CFlashStream& stream) override;

private:
    BYTE m_value = 0;
};
