/*
 * Repacks the sampling index, channel field and object type between a 7-byte ADTS header and a 2-
 * or 5-byte config, using shifts and masks. Both directions share the rate and channel tables,
 * whose positions are the codes written into the bit fields. Nothing is kept between calls, and
 * the length arguments carry the room in and the size out.
 */
#include "media/codec/adts_util.h"

#include <algorithm>
#include <iterator>

namespace {

// Cannot be mistaken for a match: the channel table has 8 entries, and a search for 0 in the rate
// table stops at index 13.
constexpr int kNotFound = 15;
constexpr int kLcObjectType = 2;
constexpr int kMaxAdtsFrameLen = 0x1FFF; // 13 bits, header included
constexpr unsigned int kSbrConfigLen = 5;
constexpr unsigned int kLcConfigLen = 2;

// The zeros fill the table to 16 entries, so that any 4-bit index can be looked up.
constexpr int kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                  16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// Index: channel configuration; value: channel count.
constexpr int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

template <size_t N>
int IndexOf(const int (&table)[N], int value)
{
    const auto* found = std::find(std::begin(table), std::end(table), value);
    return found == std::end(table) ? kNotFound : static_cast<int>(found - std::begin(table));
}

} // namespace

int FindSRIndex(int iSampleRate)
{
    return IndexOf(kSampleRates, iSampleRate);
}

int FindCHIndex(int iChannels)
{
    return IndexOf(kChannels, iChannels);
}

bool GetAACConfigureFromAdts(const unsigned char* pAdts, unsigned int dwAdtsLen, unsigned char* pConfig,
                             unsigned int* pConfigLen)
{
    if (!pAdts || !pConfig || !pConfigLen || dwAdtsLen < kAdtsHeaderLen || *pConfigLen < kSbrConfigLen) {
        return false;
    }
    // For 44100 Hz stereo, bytes 2 and 3 are 0x50 and 0x80 or more: the index is 4 and the channel
    // field 2, which gives the config 0x12 0x10.
    const int srIndex = (pAdts[2] >> 2) & 0x0F;
    const int channelConfig = ((pAdts[2] & 0x01) << 2) | (pAdts[3] >> 6);
    const int chIndex = FindCHIndex(channelConfig);
    if (chIndex == kNotFound) {
        return false;
    }
    pConfig[0] = static_cast<unsigned char>((kLcObjectType << 3) | (srIndex >> 1));
    // The index straddles the two config bytes: its upper three bits end byte 0, and the cast
    // leaves only its lowest bit at the top of byte 1.
    pConfig[1] = static_cast<unsigned char>((srIndex << 7) | (chIndex << 3));
    if (!(pAdts[1] & 0x08)) {
        *pConfigLen = kLcConfigLen;
        return true;
    }
    // SBR sync extension 0x2B7, extension object type 5, SBR present, output rate doubled.
    pConfig[2] = 0x56;
    pConfig[3] = 0xE5;
    // A core rate of 22050 Hz doubles to 44100 Hz, index 4, so the byte is 0x80 | 0x20 = 0xA0.
    pConfig[4] = static_cast<unsigned char>(0x80 | (FindSRIndex(2 * kSampleRates[srIndex]) << 3));
    *pConfigLen = kSbrConfigLen;
    return true;
}

bool GetAdtsFromDecInfo(unsigned char* pAdts, int* pAdtsLen, const unsigned char* pConfig, int iConfigLen,
                        int iFrameLen)
{
    if (!pAdts || !pAdtsLen || !pConfig || *pAdtsLen < kAdtsHeaderLen) {
        return false;
    }
    // A frame the 13-bit length field cannot carry would get a wrong header.
    if (iFrameLen < 0 || iFrameLen > kMaxAdtsFrameLen - kAdtsHeaderLen) {
        return false;
    }
    const int srIndex = ((pConfig[0] & 0x07) << 1) | (pConfig[1] >> 7);
    int id = 0;
    int profile = 0;
    int channelConfig = 0;
    if (iConfigLen == static_cast<int>(kSbrConfigLen)) {
        id = 1;
        // The header's profile field stores the object type minus one, so AAC LC goes in as 1.
        profile = kLcObjectType - 1;
        channelConfig = kChannels[std::min((pConfig[1] >> 3) & 0x0F, 7)];
    } else if (iConfigLen == static_cast<int>(kLcConfigLen)) {
        profile = (pConfig[0] >> 3) - 1;
        channelConfig = (pConfig[1] >> 3) & 0x0F;
    } else {
        return false;
    }
    // The length field counts the header too. A raw frame of 200 bytes gives 207, split as 0 in
    // byte 3, 25 in byte 4 and 7 in the top of byte 5.
    const int frameLen = iFrameLen + kAdtsHeaderLen;
    pAdts[0] = 0xFF;
    pAdts[1] = static_cast<unsigned char>(0xF0 | (id << 3) | 0x01);
    pAdts[2] = static_cast<unsigned char>(((profile & 0x03) << 6) | (srIndex << 2) | ((channelConfig >> 2) & 0x01));
    pAdts[3] = static_cast<unsigned char>(((channelConfig & 0x03) << 6) | (frameLen >> 11));
    pAdts[4] = static_cast<unsigned char>(frameLen >> 3);
    // The five ones here and the six in the next byte set the fullness field to all ones, the mark
    // for variable rate; the raw-blocks field stays 0, meaning one block.
    pAdts[5] = static_cast<unsigned char>(((frameLen & 0x07) << 5) | 0x1F);
    pAdts[6] = 0xFC;
    *pAdtsLen = kAdtsHeaderLen;
    return true;
}
