// Turns H.264 NAL units (no start code, as the TS reader or an encoder
// delivers them) into FLV form: slices behind a 4-byte big-endian length,
// and an AVC decoder configuration record made from the last parameter sets
// seen (every unit of the last SPS tag and of the last PPS tag):
//
//   record = version:8 (1) profile:8 compatibility:8 level:8 0xFF
//            0xE0|sps-count:8 *(sps-length:16 sps)
//            pps-count:8 *(pps-length:16 pps)
//
// Used by one thread at a time (its owner's).
#pragma once

#include <string>
#include <vector>

#include "base/data_package.h"
#include "media/flv_tag.h"
#include "media/ts_tag.h"

class CTs2FlvH264
{
public:
    CTs2FlvH264() = default;
    CTs2FlvH264(const CTs2FlvH264&) = delete;
    CTs2FlvH264& operator=(const CTs2FlvH264&) = delete;

    // data holds NAL units of one type, unitSizes their byte counts in
    // order; how the bytes are split into blocks does not matter. For slices,
    // or for parameter sets that complete a pair, sets packetType and pOut to
    // a new chain the caller ends with DestroyPackage; leaves both alone
    // otherwise (also when the sizes do not add up to the data). Every slice
    // gets its own length; slice bytes are shared, not copied.
    void Transfer(TsTagType type, CDataPackage& data, const std::vector<DWORD>& unitSizes,
                  AVCPackageType& packetType, CDataPackage*& pOut);
    // The whole of data is one NAL unit.
    void Transfer(TsTagType type, CDataPackage& data, AVCPackageType& packetType, CDataPackage*& pOut);

private:
    // Keeps the units as the parameter sets of their kind; false when one
    // of them is unusable.
    bool TakeParameterSets(TsTagType type, const CDataPackage& data, const std::vector<DWORD>& unitSizes);

    // Each NAL unit with its header byte, without start code.
    std::vector<std::string> m_sps;
    std::vector<std::string> m_pps;
};
