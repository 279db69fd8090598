// A small H.264 parameter-set pair and the AVC configuration record that
// carries parameter sets in FLV.
#pragma once

#include <string>

#include "tests/support/bytes.h"

inline const std::string kSps = Bytes({0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9});
inline const std::string kPps = Bytes({0x68, 0xEE, 0x3C, 0x80});

// Version 1, the profile and level of the SPS, 4-byte lengths, one SPS, one PPS.
inline std::string Record(const std::string& sps, const std::string& pps)
{
    return Bytes({1}) + sps.substr(1, 3) +
           Bytes({0xFF, 0xE1, static_cast<int>(sps.size() >> 8), static_cast<int>(sps.size() & 0xFF)}) + sps +
           Bytes({1, static_cast<int>(pps.size() >> 8), static_cast<int>(pps.size() & 0xFF)}) + pps;
}
