// AMF0 strings:
//   string      = 0x02 u16-length bytes
//   long-string = 0x0C u32-length bytes
//   movie-clip  = 0x04 u16-length bytes (u32 when long)
// The marker is written and read only with the include-type flag set; a
// member's key is a string without marker. The long flag alone decides the
// width of the length, also when reading.
#pragma once

#include <string>

#include "rtmp/amf/amf_type.h"

class CAmfString : public CAmfType
{
public:
    // An empty string to read into; include-type off.
    explicit CAmfString(BYTE isLong);
    // A string to write; include-type on. A text longer than 65535 bytes
    // always takes the long form.
    CAmfString(const std::string& text, BYTE isLong);

    void SetIncludeType(BYTE on) { m_bIncludeType = on; }
    std::string& GetValue() { return m_strValue; }
    const std::string& GetValue() const { return m_strValue; }

    int Encode(CFlashStream& stream) override;
    DWORD GetEncodeLen() const override;
    int Decode(CFlashStream& stream) override;

private:
    BYTE m_bLong;
    BYTE m_bIncludeType;
    std::string m_strValue;
};

class CAmfMovieClip : public CAmfString
{
public:
    CAmfMovieClip() : CAmfString(0) { m_type = AMF_MOVIE_CLIP; }
    explicit CAmfMovieClip(const std::string& text) : CAmfString(text, 0) { m_type = AMF_MOVIE_CLIP; }
};
