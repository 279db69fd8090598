// The 13-byte FLV file header, followed by the zero first previous tag size:
//
//   "FLV" version:8 flags:8 data-offset:32 (9) previous-tag-size-0:32 (0)
//
// Version 2 marks a file with more than one audio or video stream; the flags
// byte then counts them: 0x04 first, 0x02 second, 0x08 third audio stream;
// 0x01 video, with the number of video streams minus one in the high nibble.
// Readers take tags from byte 13 on and never use the data offset.
#pragma once

#include "base/types.h"

class CFlashStream;

class CKVFlvHeader
{
public:
    // At most 3 audio and 16 video streams; more is logged and capped.
    explicit CKVFlvHeader(WORD dwAudioNum = 1, WORD dwVedioNumber = 1);

    int Encode(CFlashStream& stream) const;
    // Takes the fields as they are; nothing is validated.
    int Decode(CFlashStream& stream);
    static UI32 GetEncodeLen() { return kEncodeLen; }

    // The stream counts announced by the flags.
    int GetAVNumber(WORD& audioNum, WORD& videoNum) const;
    // Version 1: at most one audio and one video stream.
    BOOL IsOfficeVersion() const { return m_byVersion == 1; }

    UI8 GetVersion() const { return m_byVersion; }
    UI8 GetFlags() const { return m_byFlags; }

private:
    static constexpr UI32 kEncodeLen = 13;

    BYTE m_bySignature[3];
    UI8 m_byVersion;
    UI8 m_byFlags;
    UI32 m_dwDataOffset;
};
