// The base of the AMF value family. An AMF0 value on the wire is its marker
// byte followed by a body that depends on the marker:
//   value = marker body
// Encode writes marker and body; Decode reads the body only, because the
// reader that met the marker chose the class (strings and objects with their
// include-type flag set read their own marker). GetEncodeLen is exactly what
// Encode writes, so that a writer can size a fixed-capacity stream first.
// Values are plain objects; whoever creates a top-level value destroys it.
#pragma once

#include "base/types.h"

class CFlashStream;

// AMF0 markers (and the switch to AMF3).
enum AmfType
{
    AMF_NUMBER = 0x00,
    AMF_BOOLEAN = 0x01,
    AMF_STRING = 0x02,
    AMF_OBJECT = 0x03,
    AMF_MOVIE_CLIP = 0x04,
    AMF_NULL = 0x05,
    AMF_UNDEFINED = 0x06,
    AMF_REFERENCE = 0x07,
    AMF_ECMA_ARRAY = 0x08,
    AMF_OBJECT_END = 0x09,
    AMF_DATE = 0x0B,
    AMF_LONG_STRING = 0x0C,
    AMF_CLASS_OBJECT = 0x10,
    AMF_SWITCH_TO_AMF3 = 0x11,
};

class CAmfType
{
public:
    explicit CAmfType(AmfType type) : m_type(type) {}
    virtual ~CAmfType() = default;

    // The base writes the marker alone.
    virtual int Encode(CFlashStream& stream);
    virtual DWORD GetEncodeLen() const { return 1; }
    // The base reads nothing and refuses (10004).
    virtual int Decode(CFlashStream& stream);

    AmfType GetType() const { return m_type; }

    // Unread bytes of the stream: lengths read from the wire are checked
    // against it before anything is allocated.
    static DWORD BytesLeft(CFlashStream& stream);

protected:
    AmfType m_type;
};
