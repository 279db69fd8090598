// Helpers of the audio decoders (and the publisher's level meters).
#pragma once

class CDecodeUtil
{
public:
    // Coarse level of 16-bit samples: the peak magnitude in thousands mapped
    // through a loudness table to 0, 10, ... 90; 0 for no samples.
    static unsigned short GetVolumeLevel(short* pSamples, int iCount);

    // Appends iAppendLen bytes to a buffer holding iOldLen bytes in iOldSize
    // bytes of room. Returns pBuffer when the bytes fit with room to spare,
    // else a new buffer (100 bytes of slack) holding the old bytes and the
    // new ones; the caller then releases the old one. iNewLen and iNewSize
    // receive the length and room of the buffer returned.
    static unsigned char* AppendBuffer(unsigned char* pBuffer, int iOldSize, int iOldLen, unsigned char* pAppend,
                                       int iAppendLen, int& iNewLen, int& iNewSize);
    static void ReleaseBuffer(unsigned char* p);
};
