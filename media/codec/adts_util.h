// ADTS headers (ISO/IEC 13818-7 / 14496-3) to and from AudioSpecificConfig.
// The header's ID bit carries SBR signalling between the two directions: a
// 5-byte config (AAC LC plus the SBR sync extension) gives ID 1, a 2-byte
// config ID 0, and each header gives the same kind of config back.
//
//   adts-header = syncword:12 ID:1 layer:2 protection-absent:1 profile:2
//                 sampling-index:4 private:1 channel-config:3 orig:1 home:1
//                 copyright-id:2 frame-length:13 fullness:11 raw-blocks:2
#pragma once

constexpr int kAdtsHeaderLen = 7;

// Index of the first equal entry of the ADTS sampling-frequency table; 15 when none.
int FindSRIndex(int iSampleRate);
// Index of the channel count in the channel table; 15 when absent.
int FindCHIndex(int iChannels);

// *pConfigLen holds the room in pConfig on entry (at least 5) and the
// config's length (2 or 5) on return. The object type is always AAC LC.
bool GetAACConfigureFromAdts(const unsigned char* pAdts, unsigned int dwAdtsLen, unsigned char* pConfig,
                             unsigned int* pConfigLen);
// The header for one raw frame of iFrameLen bytes; *pAdtsLen holds the room
// on entry (at least 7) and 7 on return.
bool GetAdtsFromDecInfo(unsigned char* pAdts, int* pAdtsLen, const unsigned char* pConfig, int iConfigLen,
                        int iFrameLen);
