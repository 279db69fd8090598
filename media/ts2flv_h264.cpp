/*
 * Packs H.264 units for FLV in two ways. Slices leave at once as a chain of packages, while
 * parameter sets are kept in the object and yield a configuration record whenever an accepted tag
 * leaves both kinds present. The public calls end in the Transfer that takes unit sizes, which
 * checks them before any helper cuts the data by them. The caller's output variables are written
 * only once the new chain exists, so a failure leaves them as they were.
 */
#include "media/ts2flv_h264.h"

#include "base/log_wrapper.h"

namespace {

// The record's fields before the SPS and between SPS and PPS.
constexpr BYTE kConfigurationVersion = 1;
// The low two bits hold the length size minus one, 3 for 4 bytes; the six bits above are reserved
// and set to 1.
constexpr BYTE kLengthSizeMinusOne = 0xFF;  // 4-byte NAL lengths
// Three reserved bits set to 1 above a five-bit count, hence the limit of 31. One SPS gives 0xE1.
constexpr BYTE kSpsCountBits = 0xE0;
constexpr size_t kMaxSpsCount = 31;
constexpr size_t kMaxPpsCount = 255;
// Each set's length is written in two bytes.
constexpr size_t kMaxParameterSet = 0xFFFF;
// The record reads profile, compatibility and level from SPS bytes 1 to 3.
constexpr size_t kMinSps = 4;

// Writes the highest byte first: value 0x1234 with bytes = 2 is shifted by 8, then by 0, and
// appends 12 34.
void AppendBigEndian(std::string& out, UI32 value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// A new heap package holding a copy of the bytes.
CDataPackage* CopyToPackage(const std::string& bytes)
{
    CDataPackage wrapper(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(bytes.size()));
    return wrapper.DuplicatePackage();
}

bool SizesCover(const CDataPackage& data, const std::vector<DWORD>& unitSizes)
{
    // Summed in 64 bits, because a 32-bit sum could wrap round and match the package length by
    // accident.
    ULONGLONG total = 0;
    for (DWORD size : unitSizes) {
        total += size;
    }
    return !unitSizes.empty() && total == data.GetPackageLength();
}

// Every unit behind its own 4-byte length; the unit bytes are shared, not
// copied. Null when out of memory.
CDataPackage* LengthPrefixEachUnit(const CDataPackage& data, const std::vector<DWORD>& unitSizes)
{
    // Cuts units off the front of a duplicate, so data itself keeps its chain. Sizes {5, 0, 7}
    // give 00 00 00 05, five bytes, 00 00 00 07, seven bytes: 12 bytes in, 20 out.
    CDataPackage* rest = data.DuplicatePackage();
    CDataPackage* head = nullptr;
    for (DWORD size : unitSizes) {
        if (size == 0) {
            continue;
        }
        CDataPackage* unit = rest;
        rest = unit ? unit->Disjoint(size) : nullptr;
        std::string length;
        AppendBigEndian(length, size, 4);
        CDataPackage* prefix = CopyToPackage(length);
        // The sizes cover the data, so a unit can only be missing for want
        // of memory.
        if (!unit || !prefix) {
            // At this point the four chains are still separate, so each is destroyed once. After
            // the Append calls below, head alone owns the prefix and the unit.
            for (CDataPackage* piece : {unit, prefix, rest, head}) {
                if (piece) {
                    piece->DestroyPackage();
                }
            }
            return nullptr;
        }
        prefix->Append(unit);
        if (head) {
            head->Append(prefix);
        } else {
            head = prefix;
        }
    }
    if (rest) {
        rest->DestroyPackage();
    }
    return head;
}

// The units of data as strings; empty units are left out.
std::vector<std::string> SplitUnits(const CDataPackage& data, const std::vector<DWORD>& unitSizes)
{
    // Flattened first, since a unit may run across the blocks of the package.
    const std::string bytes = data.FlattenPackage();
    std::vector<std::string> units;
    size_t pos = 0;
    for (DWORD size : unitSizes) {
        if (size > 0) {
            units.push_back(bytes.substr(pos, size));
        }
        // Stays within bytes only because Transfer has already matched the sizes against the data.
        pos += size;
    }
    return units;
}

}  // namespace

void CTs2FlvH264::Transfer(TsTagType type, CDataPackage& data, AVCPackageType& packetType, CDataPackage*& pOut)
{
    Transfer(type, data, std::vector<DWORD>{data.GetPackageLength()}, packetType, pOut);
}

void CTs2FlvH264::Transfer(TsTagType type, CDataPackage& data, const std::vector<DWORD>& unitSizes,
                           AVCPackageType& packetType, CDataPackage*& pOut)
{
    const DWORD dwLen = data.GetPackageLength();
    if (dwLen == 0) {
        RV_ASSERT_FAILED("dwLen > 0");
        return;
    }
    if (!SizesCover(data, unitSizes)) {
        RV_ASSERT_FAILED("unit sizes == dwLen");
        return;
    }

    if (type == TS_TAG_NALU_SLICE || type == TS_TAG_NALU_IDR) {
        CDataPackage* out = LengthPrefixEachUnit(data, unitSizes);
        if (out) {
            packetType = type == TS_TAG_NALU_IDR ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME;
            pOut = out;
        }
        return;
    }

    if (type != TS_TAG_NALU_SPS && type != TS_TAG_NALU_PPS) {
        RV_LOG_INFO_THIS("type=" << static_cast<int>(type));
        return;
    }
    // The new sets are stored before the check for a complete pair, so the order of these
    // conditions matters. An SPS tag followed by a PPS tag gives nothing on the first call and a
    // record on the second.
    if (!TakeParameterSets(type, data, unitSizes) || m_sps.empty() || m_pps.empty()) {
        return;
    }

    const std::string& firstSps = m_sps.front();
    std::string record;
    record.push_back(static_cast<char>(kConfigurationVersion));
    // Needs an SPS of at least kMinSps bytes, which TakeParameterSets enforces; append throws when
    // the start offset lies beyond the string.
    record.append(firstSps, 1, 3);  // profile, compatibility, level
    record.push_back(static_cast<char>(kLengthSizeMinusOne));
    record.push_back(static_cast<char>(kSpsCountBits | m_sps.size()));
    for (const std::string& sps : m_sps) {
        AppendBigEndian(record, static_cast<UI32>(sps.size()), 2);
        record += sps;
    }
    record.push_back(static_cast<char>(m_pps.size()));
    for (const std::string& pps : m_pps) {
        AppendBigEndian(record, static_cast<UI32>(pps.size()), 2);
        record += pps;
    }

    CDataPackage* out = CopyToPackage(record);
    if (out) {
        packetType = AVC_PACKAGE_CONFIG;
        pOut = out;
    }
}

// Checks every unit before the swap, so a rejected tag leaves the earlier sets of that kind in
// place. An accepted tag replaces them as a whole; nothing is merged.
bool CTs2FlvH264::TakeParameterSets(TsTagType type, const CDataPackage& data, const std::vector<DWORD>& unitSizes)
{
    std::vector<std::string> units = SplitUnits(data, unitSizes);
    const size_t maxCount = type == TS_TAG_NALU_SPS ? kMaxSpsCount : kMaxPpsCount;
    if (units.size() > maxCount) {
        RV_LOG_WARN_THIS("too many parameter sets, type=" << static_cast<int>(type) << ", count=" << units.size());
        return false;
    }
    for (const std::string& unit : units) {
        if (unit.size() > kMaxParameterSet) {
            RV_LOG_WARN_THIS("parameter set too long, type=" << static_cast<int>(type) << ", len=" << unit.size());
            return false;
        }
        if (type == TS_TAG_NALU_SPS && unit.size() <= 4) {
            RV_ASSERT_FAILED("dwLen > 4");
        }
        if (type == TS_TAG_NALU_SPS && unit.size() < kMinSps) {
            return false;
        }
    }
    (type == TS_TAG_NALU_SPS ? m_sps : m_pps).swap(units);
    return true;
}
