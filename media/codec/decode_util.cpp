/*
 * Rates the loudness of samples by their highest peak and grows byte buffers for callers that
 * collect data piecemeal. The buffers are plain arrays that the caller owns and gives back through
 * ReleaseBuffer.
 */
#include "media/codec/decode_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBufferSlack = 100;
constexpr int kMaxPeak = 32767;

// Level step by peak magnitude in thousands (0 to 32).
constexpr unsigned short kLevelTable[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                            7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

} // namespace

unsigned short CDecodeUtil::GetVolumeLevel(short* pSamples, int iCount)
{
    if (!pSamples || iCount <= 0) {
        return 0;
    }
    int peak = 0;
    for (int i = 0; i < iCount; ++i) {
        // Widening to int first lets -32768 become 32768, which a short could not hold.
        peak = std::max(peak, std::abs(static_cast<int>(pSamples[i])));
    }
    peak = std::min(peak, kMaxPeak);
    // A peak of 12345 picks entry 12, which is 6, and returns 60.
    return static_cast<unsigned short>(kLevelTable[peak / 1000] * 10);
}

unsigned char* CDecodeUtil::AppendBuffer(unsigned char* pBuffer, int iOldSize, int iOldLen, unsigned char* pAppend,
                                         int iAppendLen, int& iNewLen, int& iNewSize)
{
    if (!pBuffer || iOldSize <= 0) {
        // With no old buffer its stated length is ignored, and the code goes on to allocate.
        iOldLen = 0;
    } else if (iAppendLen < iOldSize - iOldLen) {
        memcpy(pBuffer + iOldLen, pAppend, iAppendLen);
        iNewLen = iOldLen + iAppendLen;
        iNewSize = iOldSize;
        return pBuffer;
    }
    iNewLen = iOldLen + iAppendLen;
    iNewSize = iNewLen + kBufferSlack;
    auto* buffer = new unsigned char[iNewSize];
    if (iOldLen > 0) {
        memcpy(buffer, pBuffer, iOldLen);
    }
    memcpy(buffer + iOldLen, pAppend, iAppendLen);
    return buffer;
}

void CDecodeUtil::ReleaseBuffer(unsigned char* p)
{
    delete[] p;
}
