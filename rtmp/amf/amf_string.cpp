/*
 * Writes and reads a byte string behind its length, with an optional marker in front. The long
 * flag, fixed at construction, sets the width of the length; the include-type flag tells whether
 * the marker is handled here or by the caller.
 */
#include "rtmp/amf/amf_string.h"

#include <limits>

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

constexpr size_t kShortStringMax = std::numeric_limits<UI16>::max();

} // namespace

CAmfString::CAmfString(BYTE isLong)
    : CAmfType(isLong ? AMF_LONG_STRING : AMF_STRING), m_bLong(isLong), m_bIncludeType(0)
{
}

// A text of 65535 bytes still takes the short form; 65536 bytes turn the long flag on whatever
// isLong says.
CAmfString::CAmfString(const std::string& text, BYTE isLong)
    : CAmfType(AMF_STRING), m_bLong(isLong || text.size() > kShortStringMax), m_bIncludeType(1), m_strValue(text)
{
    // The base got AMF_STRING before the size was tested, so the marker is brought in line with
    // the length's width.
    if (m_bLong) {
        m_type = AMF_LONG_STRING;
    }
}

int CAmfString::Encode(CFlashStream& stream)
{
    if (m_bIncludeType) {
        CAmfType::Encode(stream);
    }
    const UI32 length = static_cast<UI32>(m_strValue.size());
    if (m_bLong) {
        stream.PutUI32(length, TRUE);
    } else {
        stream.PutUI16(static_cast<UI16>(length), TRUE);
    }
    return stream.PutData(reinterpret_cast<const BYTE*>(m_strValue.data()), length);
}

DWORD CAmfString::GetEncodeLen() const
{
    // A short "abc" with marker takes 3 + 2 + 1 = 6 bytes.
    return static_cast<DWORD>(m_strValue.size()) + (m_bLong ? 4 : 2) + (m_bIncludeType ? 1 : 0);
}

int CAmfString::Decode(CFlashStream& stream)
{
    int rv = RV_OK;
    if (m_bIncludeType) {
        UI8 var = 0;
        rv = stream.GetUI8(var);
        if (RV_FAILED(rv)) {
            return rv;
        }
        RV_ASSERT_RETURN(var == AMF_STRING || var == AMF_LONG_STRING, RV_ERROR_FAILURE);
    }
    UI32 length = 0;
    if (m_bLong) {
        rv = stream.GetUI32(length, TRUE);
    } else {
        UI16 shortLength = 0;
        rv = stream.GetUI16(shortLength, TRUE);
        length = shortLength;
    }
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Checked before the resize: otherwise a few bytes announcing a length near 4 GB would make it
    // allocate that much.
    if (length > BytesLeft(stream)) {
        RV_LOG_WARN_THIS("CAmfString::Decode, length beyond the data, len=" << length);
        return RV_ERROR_INVALID_STATE;
    }
    m_strValue.resize(length);
    return stream.GetData(reinterpret_cast<BYTE*>(&m_strValue[0]), length);
}
