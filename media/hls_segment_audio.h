// The AAC of an HLS segment: one PES packet holds several ADTS frames under
// one time stamp; the reader delivers each frame as a tag of its own.
//
//   adts-frame = sync:12 id:1 layer:2 protection-absent:1 profile:2
//                sampling-index:4 private:1 channels:3 ... length:13 ...
//                payload                          ; length counts the header
#pragma once

#include <list>
#include <string>

#include "base/smart_pointer.h"
#include "base/types.h"
#include "media/ts_tag.h"

// The 90 kHz duration of one 1024-sample frame from the third header byte;
// 0 for a reserved sampling index.
LONGLONG get_aac_frame_duration_http(BYTE b);

// Appends one AAC tag per ADTS frame of strData (header included), stamped
// llTimeStamp plus i times the mean frame duration. llDistance (to the next
// PES) does not enter the result. A frame that claims more than the data
// holds is cut at the data's end.
void GetAudioPackage(const std::string& strData, LONGLONG llTimeStamp, LONGLONG llDistance,
                     std::list<CSmartPointer<CTsTag>>& tags);
