#include "media/ts2flv_h264.h"

#include "base/log_wrapper.h"

namespace {

// The record's fields before the SPS and between SPS and PPS.
constexpr BYTE kConfigurationVersion = 1;
constexpr BYTE kLengthSizeMinusOne = 0xFF;  // 4-byte NAL lengths
constexpr BYTE kOneSps = 0xE1;
constexpr BYTE kOnePps = 0x01;
constexpr size_t kMaxParameterSet = 0xFFFF;
// The record reads profile, compatibility and level from SPS bytes 1 to 3.
constexpr size_t kMinSps = 4;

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

// Each link of the chain is one NAL unit (the TS reader links the slices of a
// picture into one tag): every unit gets its own 4-byte length, and the unit
// bytes are shared, not copied. Null when out of memory.
CDataPackage* LengthPrefixEachLink(const CDataPackage& data)
{
    CDataPackage* head = nullptr;
    CDataPackage* tail = nullptr;
    for (const CDataPackage* link = &data; link; link = link->GetNext()) {
        const DWORD len = link->GetTopLevelLength();
        if (len == 0) {
            continue;
        }
        std::string length;
        AppendBigEndian(length, len, 4);
        CDataPackage* prefix = CopyToPackage(length);
        CDataPackage* nal = link->DuplicateTopLevel();
        if (!prefix || !nal) {
            for (CDataPackage* piece : {prefix, nal, head}) {
                if (piece) {
                    piece->DestroyPackage();
                }
            }
            return nullptr;
        }
        prefix->Append(nal);
        if (tail) {
            tail->Append(prefix);
        } else {
            head = prefix;
        }
        tail = nal;
    }
    return head;
}

}  // namespace

void CTs2FlvH264::Transfer(TsTagType type, CDataPackage& data, AVCPackageType& packetType, CDataPackage*& pOut)
{
    const DWORD dwLen = data.GetPackageLength();
    if (dwLen == 0) {
        RV_ASSERT_FAILED("dwLen > 0");
        return;
    }

    if (type == TS_TAG_NALU_SLICE || type == TS_TAG_NALU_IDR) {
        CDataPackage* out = LengthPrefixEachLink(data);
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
    if (dwLen > kMaxParameterSet) {
        RV_LOG_WARN_THIS("parameter set too long, type=" << static_cast<int>(type) << ", len=" << dwLen);
        return;
    }
    if (type == TS_TAG_NALU_SPS) {
        if (dwLen <= 4) {
            RV_ASSERT_FAILED("dwLen > 4");
        }
        if (dwLen < kMinSps) {
            return;
        }
        m_strSPS = data.FlattenPackage();
    } else {
        m_strPPS = data.FlattenPackage();
    }
    if (m_strSPS.empty() || m_strPPS.empty()) {
        return;
    }

    std::string record;
    record.reserve(11 + m_strSPS.size() + m_strPPS.size());
    record.push_back(static_cast<char>(kConfigurationVersion));
    record.append(m_strSPS, 1, 3);  // profile, compatibility, level
    record.push_back(static_cast<char>(kLengthSizeMinusOne));
    record.push_back(static_cast<char>(kOneSps));
    AppendBigEndian(record, static_cast<UI32>(m_strSPS.size()), 2);
    record += m_strSPS;
    record.push_back(static_cast<char>(kOnePps));
    AppendBigEndian(record, static_cast<UI32>(m_strPPS.size()), 2);
    record += m_strPPS;

    CDataPackage* out = CopyToPackage(record);
    if (out) {
        packetType = AVC_PACKAGE_CONFIG;
        pOut = out;
    }
}
