// Turns single H.264 NAL units (no start code, as the TS reader or an
// encoder delivers them) into FLV form: slices behind a 4-byte big-endian
// length, and an AVC decoder configuration record made from the last SPS and
// PPS seen:
//
//   record = version:8 (1) profile:8 compatibility:8 level:8 0xFF 0xE1
//            sps-length:16 sps 0x01 pps-length:16 pps
//
// Used by one thread at a time (its owner's).
#pragma once

#include <string>

#include "base/data_package.h"
#include "media/flv_tag.h"
#include "media/ts_tag.h"

class CTs2FlvH264
{
public:
    CTs2FlvH264() = default;
    CTs2FlvH264(const CTs2FlvH264&) = delete;
    CTs2FlvH264& operator=(const CTs2FlvH264&) = delete;

    // For a slice or for a parameter set that completes a pair, sets
    // packetType and pOut to a new chain the caller ends with DestroyPackage;
    // leaves both alone otherwise. Each link of a slice chain is taken as one
    // NAL unit and gets its own length (a TS tag links the slices of one
    // picture); slice bytes are shared, not copied.
    void Transfer(TsTagType type, CDataPackage& data, AVCPackageType& packetType, CDataPackage*& pOut);

private:
    // The NAL unit with its header byte, without start code.
    std::string m_strSPS;
    std::string m_strPPS;
};
