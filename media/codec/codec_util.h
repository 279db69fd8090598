// The publisher's level meter and two-voice mixer. The mixer keeps its
// output buffer; its adaptive gain is one process-wide value, which only the
// publisher's audio thread reads and writes.
#pragma once

#include <vector>

class CodecUtil
{
public:
    // Level 0 to 9 of iLen bytes of 16-bit PCM; 0 for none.
    static int GetLevelBySample(const void* pData, int iLen);
    // Level 0 to 90, as the decoders measure it.
    static unsigned short GetVolumeLevel(short* pSamples, int iCount);

    // The mix of two PCM buffers of dwLen bytes each, 8-bit (offset 128) or
    // 16-bit; a clipping peak lowers the shared gain to what just fits, and
    // the gain climbs back by 1/32 of the gap per sample. The result is this
    // object's buffer, valid until the next call or destruction; null for
    // missing input or another sample width.
    unsigned char* AudioMix(unsigned char* pA, unsigned char* pB, unsigned int dwLen, unsigned short wBits);

private:
    std::vector<unsigned char> m_mixBuffer;
};
