// Byte reading and the conversion of one access unit from its FLV form
// (NAL units behind 4-byte big-endian lengths) to Annex B start codes.
#pragma once

// Reads the byte at `pos` and advances it.
inline void GetChar(const unsigned char* p, int& pos, unsigned char& value)
{
    value = p[pos++];
}

// Reads a big-endian 16-bit value at `pos` and advances it.
inline void GetUI16(const unsigned char* p, int& pos, unsigned short& value)
{
    unsigned char high = 0;
    unsigned char low = 0;
    GetChar(p, pos, high);
    GetChar(p, pos, low);
    value = static_cast<unsigned short>(high << 8 | low);
}

// Writes each NAL unit of pIn as "00 00 00 01" and the unit. Units behind a
// 4-byte length are the normal case; the start of an AVC decoder
// configuration record (one SPS) and a PPS count of one followed by a PPS are
// read with their 2-byte lengths. Stops at a unit longer than the bytes left
// or than the room left in pOut. Returns the bytes written.
int H264ConvMp4ToAnnexBByFrame(const char* pIn, int iInLen, char* pOut, int iOutSize);
