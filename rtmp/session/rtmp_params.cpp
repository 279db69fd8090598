/*
 * Checks a decoded AMF value's type tag before casting it to the matching class, and turns doubles
 * into integers without an undefined conversion. The indexed reads fetch through At, which gives
 * null past the end, so one test covers a missing value.
 */
#include "rtmp/session/rtmp_params.h"

#include <cmath>
#include <limits>

#include "rtmp/amf/amf3_byte_array.h"
#include "rtmp/amf/amf_boolean.h"
#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_string.h"

bool CRtmpParams::AsString(const CAmfType* value, std::string& out)
{
    // Short and long strings have different tags but are both read as CAmfString; the static_cast
    // rests on this test alone.
    if (!value || (value->GetType() != AMF_STRING && value->GetType() != AMF_LONG_STRING)) {
        return false;
    }
    out = static_cast<const CAmfString*>(value)->GetValue();
    return true;
}

bool CRtmpParams::AsNumber(const CAmfType* value, double& out)
{
    if (!value || value->GetType() != AMF_NUMBER) {
        return false;
    }
    out = static_cast<const CAmfNumber*>(value)->GetValue();
    return true;
}

bool CRtmpParams::GetBoolean(DWORD index, BYTE& out) const
{
    const CAmfType* value = At(index);
    if (!value || value->GetType() != AMF_BOOLEAN) {
        return false;
    }
    out = static_cast<const CAmfBoolean*>(value)->GetValue();
    return true;
}

const CAmf3ByteArray* CRtmpParams::GetByteArray(DWORD index) const
{
    const CAmfType* value = At(index);
    return value && value->GetType() == AMF_SWITCH_TO_AMF3 ? static_cast<const CAmf3ByteArray*>(value) : nullptr;
}

const CAmfECMAArray* CRtmpParams::GetEcmaArray(DWORD index) const
{
    const CAmfType* value = At(index);
    return value && value->GetType() == AMF_ECMA_ARRAY ? static_cast<const CAmfECMAArray*>(value) : nullptr;
}

LONGLONG CRtmpParams::ToInteger(double value)
{
    // Converting NaN or a double beyond the target's range is undefined.
    constexpr double kLimit = 9223372036854775807.0;
    if (std::isnan(value)) {
        return 0;
    }
    // As a double the limit rounds up to 2^63, one past the largest LONGLONG, so equality must
    // clamp too. 1e19 gives the maximum, -2.7 gives -2.
    if (value >= kLimit) {
        return std::numeric_limits<LONGLONG>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<LONGLONG>::min();
    }
    return static_cast<LONGLONG>(value);
}
