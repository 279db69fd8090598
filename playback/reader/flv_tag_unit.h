// The steps every recorded-session source takes to turn an FLV tag body
// into a playback unit: the payload without the tag's codec header, the
// video unit kind, and the ADTS header in front of a raw AAC frame.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/types.h"
#include "media/flv_tag.h"
#include "playback/reader/flv_data.h"

// A heap package holding a copy of the bytes; the caller owns it.
CDataPackage* PackageOf(const std::string& bytes);

// data holds a duplicate of a tag body under the tag's type. Audio loses its
// sound-format byte (and an AAC frame gets an ADTS header with bAddAdts);
// video loses its 5-byte header and becomes TAG_TYPE_AVC_*. 10001 when the
// unit is not to be delivered.
int TagBodyToUnit(CFlvData& data, bool bAddAdts, std::string& aacConfigure);

