// The steps every recorded-session source takes to turn an FLV tag body
// into a playback unit's payload: the video unit kind, and the ADTS header
// in front of a raw AAC frame.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/types.h"
#include "media/flv_tag.h"
#include "playback/flv_data.h"

// Bytes in front of the coded picture in an AVC video tag body.
constexpr DWORD kVideoTagHeaderLen = 5;

// A heap package holding a copy of the bytes; the caller owns it.
CDataPackage* PackageOf(const std::string& bytes);

// TAG_TYPE_AVC_CONFIG, _KEY_FRAME or _FRAME for a video tag body's first
// two bytes (frame type and codec, AVC packet type).
TagType VideoUnitType(BYTE frameAndCodec, BYTE avcPacketType);

// data's payload is an AAC tag body after its sound-format byte. A sequence
// header (packet type 0) is kept in aacConfigure and fails (the unit is
// emptied); a raw frame gets a 7-byte ADTS header made from aacConfigure.
// 10001 when the unit is not to be delivered.
int AddAdtsHeader(CFlvData& data, std::string& aacConfigure);
