// AMF0 number: marker 0x00, then an IEEE-754 double, most significant byte
// first.
#pragma once

#include "rtmp/amf/amf_type.h"

class CAmfNumber : public CAmfType
{
public:
    // The value is left for Decode.
    CAmfNumber() : CAmfType(AMF_NUMBER) {}
    explicit CAmfNumber(double value) : CAmfType(AMF_NUMBER), m_value(value) {}

    double GetValue() const { return m_value; }

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override { return 9; }
    int Decode(CFlashStream& stream) override;

private:
    double m_value = 0;
};
