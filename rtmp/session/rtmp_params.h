// Typed reads of the values of a command or a data message, in the order
// the message decoded them (nulls left out). Each read first checks that the
// value is there and of the kind asked for, so a malformed message from the
// server is refused instead of misread. A view: the message keeps the values.
#pragma once

#include <string>

#include "rtmp/amf/amf_value_reader.h"

class CAmf3ByteArray;
class CAmfECMAArray;

class CRtmpParams
{
public:
    explicit CRtmpParams(const AmfValueList& values) : m_values(values) {}

    DWORD GetCount() const { return static_cast<DWORD>(m_values.size()); }
    // False when the value is missing or of another kind; out is then unchanged.
    bool GetString(DWORD index, std::string& out) const { return AsString(At(index), out); }
    bool GetNumber(DWORD index, double& out) const { return AsNumber(At(index), out); }
    bool GetBoolean(DWORD index, BYTE& out) const;
    // Null when missing or of another kind.
    const CAmf3ByteArray* GetByteArray(DWORD index) const;
    const CAmfECMAArray* GetEcmaArray(DWORD index) const;

    // The same checks for one value (an object's member); a null value fails.
    static bool AsString(const CAmfType* value, std::string& out);
    static bool AsNumber(const CAmfType* value, double& out);
    // A number as the integer the sink takes: truncated toward zero, NaN as
    // 0, clamped to 64 bits (narrower targets then keep the low bits).
    static LONGLONG ToInteger(double value);

private:
    const CAmfType* At(DWORD index) const { return index < m_values.size() ? m_values[index] : nullptr; }

    const AmfValueList& m_values;
};
