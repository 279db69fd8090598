// AMF0 null (marker 0x05) or undefined (marker 0x06): the marker alone.
// Readers make no value for them.
#pragma once

#include "rtmp/amf/amf_type.h"

class CAmfNull : public CAmfType
{
public:
    explicit CAmfNull(BYTE isNull) : CAmfType(isNull ? AMF_NULL : AMF_UNDEFINED) {}

    int Decode(CFlashStream&) override { return RV_OK; }
};
