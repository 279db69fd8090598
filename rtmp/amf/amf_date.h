// AMF0 date: marker 0x0B, then the time as a double and a 16-bit time-zone
// word.
#pragma once

#include "rtmp/amf/amf_type.h"

class CAmfDate : public CAmfType
{
public:
    CAmfDate() : CAmfType(AMF_DATE) {}
    CAmfDate(double time, WORD zone) : CAmfType(AMF_DATE), m_time(time), m_zone(zone) {}

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override { return 11; }
    int Decode(CFlashStream& stream) override;

private:
    double m_time = 0;
    WORD m_zone = 0;
};
