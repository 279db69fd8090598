/*
 * Rewrites H.264 NAL units so that start codes separate them, keeping the latest parameter sets as
 * a ready-made prefix. For FLV input, a configuration record fills m_strPPS_SPS through
 * ParseAVCConfigure, and later payloads are cut into units by TransferFlv_i and collected by
 * AppendUnit in m_pBuf. For TS input, SPS and PPS units build the same string, and slices are
 * written behind it or behind a plain start code. Parameter sets must therefore arrive before the
 * key frames that need them, and each converted picture overwrites the previous one in the buffer.
 */
#include "media/flv2ts_h264.h"

#include <cstring>

#include "base/log_wrapper.h"

namespace {

const std::string kStartCode("\x00\x00\x00\x01", 4);
const std::string kShortStartCode("\x00\x00\x01", 3);
constexpr DWORD kNalLengthSize = 4;

DWORD BigEndian32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 | p[3];
}

DWORD BigEndian16(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) << 8 | p[1];
}

bool IsSlice(BYTE nalHeader)
{
    // The low five bits of the header byte are the NAL unit type: 0x65 gives 5, an IDR slice, and
    // 0x41 gives 1, a non-IDR slice.
    const int type = nalHeader & 0x1F;
    return type == TS_TAG_NALU_SLICE || type == TS_TAG_NALU_IDR;
}

}  // namespace

CFlv2TsH264::CFlv2TsH264() : m_pBuf(new BYTE[MAX_BUF_SIZE]), m_bGetSPS(FALSE) {}

BOOL CFlv2TsH264::AppendUnit(const std::string& prefix, const BYTE* nal, DWORD dwLen, DWORD& dwOutLen)
{
    if (static_cast<size_t>(dwLen) + prefix.size() + dwOutLen > MAX_BUF_SIZE) {
        RV_ASSERT_FAILED("(dwLen + dwOutLen) <= MAX_BUF_SIZE");
        return FALSE;
    }
    memcpy(m_pBuf.get() + dwOutLen, prefix.data(), prefix.size());
    memcpy(m_pBuf.get() + dwOutLen + prefix.size(), nal, dwLen);
    dwOutLen += static_cast<DWORD>(prefix.size()) + dwLen;
    return TRUE;
}

void CFlv2TsH264::TransferFlv(AVCPackageType type, const BYTE* buf, DWORD dwLen, BYTE*& pOut, DWORD& dwOutLen)
{
    if (!buf || dwLen <= kNalLengthSize) {
        RV_ASSERT_FAILED("buf && dwLen> 4");
        return;
    }
    if (type == AVC_PACKAGE_CONFIG) {
        ParseAVCConfigure(buf, dwLen);
        pOut = nullptr;
        dwOutLen = 0;
        return;
    }
    if (m_strPPS_SPS.empty()) {
        RV_ASSERT_FAILED("!m_strPPS_SPS.empty()");
        return;
    }
    pOut = nullptr;
    dwOutLen = 0;
    const BYTE* cur = buf;
    DWORD left = dwLen;
    // Only the first unit keeps the caller's type, so the parameter sets go out once per key
    // frame. A key frame with slices of 1000 and 500 bytes (1508 bytes of input) becomes prefix,
    // 1000 bytes, start code, 500 bytes.
    for (AVCPackageType unitType = type;; unitType = AVC_PACKAGE_FRAME) {
        const BYTE* rest = nullptr;
        DWORD restLen = 0;
        TransferFlv_i(unitType, cur, left, dwOutLen, rest, restLen);
        if (!rest || restLen <= kNalLengthSize) {
            break;
        }
        cur = rest;
        left = restLen;
    }
    // Units appended before a malformed one are still handed out; when none was taken, pOut stays
    // null.
    if (dwOutLen != 0) {
        pOut = m_pBuf.get();
    }
}

void CFlv2TsH264::TransferFlv(AVCPackageType type, CDataPackage& data, BYTE*& pOut, DWORD& dwOutLen)
{
    const std::string flat = data.FlattenPackage();
    // The flat copy may go when this returns, since pOut points into m_pBuf and not into it.
    TransferFlv(type, reinterpret_cast<const BYTE*>(flat.data()), static_cast<DWORD>(flat.size()), pOut, dwOutLen);
}

void CFlv2TsH264::TransferFlv_i(AVCPackageType type, const BYTE* buf, DWORD dwLen, DWORD& dwOutLen,
                                const BYTE*& pRest, DWORD& dwRestLen)
{
    pRest = nullptr;
    dwRestLen = 0;
    if (dwLen <= kNalLengthSize || !buf) {
        RV_ASSERT_FAILED("dwLen1>4 && buf1");
        return;
    }
    // Slices are taken; other units are passed over unless they end the payload.
    const BYTE* cur = buf;
    DWORD left = dwLen;
    DWORD taken = 0;
    for (;;) {
        const DWORD dwAVCLen = BigEndian32(cur);
        // left is above 4 here, by the check on entry and the one after each skip, so the
        // subtraction cannot wrap.
        if (dwAVCLen > left - kNalLengthSize) {
            RV_ASSERT_FAILED("dwAVCLen <= dwLen -4");
            return;
        }
        if (dwAVCLen + kNalLengthSize >= left) {
            taken = left;
            break;
        }
        // A unit of length zero has no header byte; the byte at that place would belong to the
        // next length field.
        if (dwAVCLen > 0 && IsSlice(cur[kNalLengthSize])) {
            taken = dwAVCLen + kNalLengthSize;
            break;
        }
        // With a 10-byte SEI before a 200-byte slice, left is 218; the step of 14 brings it to
        // 204, and the slice then ends the payload.
        cur += dwAVCLen + kNalLengthSize;
        left -= dwAVCLen + kNalLengthSize;
        if (left <= kNalLengthSize) {
            RV_ASSERT_FAILED("dwLen1>4 && buf1");
            return;
        }
    }
    if (taken <= kNalLengthSize) {
        RV_ASSERT_FAILED("dwLen>4");
        return;
    }
    if (type == AVC_PACKAGE_KEY_FRAME && m_strPPS_SPS.empty()) {
        RV_ASSERT_FAILED("dwConfLen");
        return;
    }
    const std::string& prefix = type == AVC_PACKAGE_KEY_FRAME ? m_strPPS_SPS : kStartCode;
    if (!AppendUnit(prefix, cur + kNalLengthSize, taken - kNalLengthSize, dwOutLen)) {
        return;
    }
    if (taken < left) {
        pRest = cur + taken;
        dwRestLen = left - taken;
    }
}

void CFlv2TsH264::ParseAVCConfigure(const BYTE* buf, DWORD dwLen)
{
    // version profile compatibility level length-size sps-count sps-length:16
    constexpr DWORD kSpsOffset = 8;
    if (dwLen <= kSpsOffset) {
        RV_ASSERT_FAILED("dwLen > 8");
        return;
    }
    const DWORD nSPSLen = BigEndian16(buf + 6);
    if (nSPSLen == 0) {
        RV_ASSERT_FAILED("nSPSLen > 0");
        return;
    }
    if (dwLen <= nSPSLen + kSpsOffset) {
        RV_ASSERT_FAILED("dwLen > (nSPSLen + 8)");
        return;
    }
    // pps-count, then pps-length:16
    const DWORD nPos = nSPSLen + kSpsOffset + 3;
    // With a 20-byte SPS nPos is 31: the SPS fills bytes 8 to 27, the PPS count is byte 28 and the
    // PPS length bytes 29 and 30, which this check makes readable.
    if (dwLen < nPos) {
        RV_ASSERT_FAILED("dwLen >= nPos + nPPS");
        return;
    }
    const DWORD nPPS = BigEndian16(buf + nPos - 2);
    if (dwLen < nPos + nPPS) {
        RV_ASSERT_FAILED("dwLen >= nPos + nPPS");
        return;
    }
    // Assigned only after the checks, so a malformed record leaves the former sets in use. Just
    // the first SPS and the first PPS of the record are taken.
    m_strPPS_SPS = kStartCode;
    m_strPPS_SPS.append(reinterpret_cast<const char*>(buf + kSpsOffset), nSPSLen);
    m_strPPS_SPS += kStartCode;
    m_strPPS_SPS.append(reinterpret_cast<const char*>(buf + nPos), nPPS);
    m_strPPS_SPS += kStartCode;
}

void CFlv2TsH264::TransferTsRaw(TsTagType type, const BYTE* buf, DWORD dwLen, BYTE*& pOut, DWORD& dwOutLen)
{
    switch (type) {
        case TS_TAG_NALU_SPS:
            pOut = nullptr;
            dwOutLen = 0;
            // An SPS starts the string afresh. The PPS must follow before the next IDR, because
            // its branch adds the start code that the slice is put behind.
            m_strPPS_SPS = kStartCode;
            m_strPPS_SPS.append(reinterpret_cast<const char*>(buf), dwLen);
            m_bGetSPS = TRUE;
            return;
        case TS_TAG_NALU_PPS:
            pOut = nullptr;
            dwOutLen = 0;
            RV_ASSERT(m_bGetSPS);
            m_strPPS_SPS += kStartCode;
            m_strPPS_SPS.append(reinterpret_cast<const char*>(buf), dwLen);
            m_strPPS_SPS += kShortStartCode;
            return;
        case TS_TAG_NALU_IDR:
        case TS_TAG_NALU_SLICE: {
            if (type == TS_TAG_NALU_IDR && m_strPPS_SPS.empty()) {
                dwOutLen = 0;
                RV_ASSERT_FAILED("dwOutLen");
                return;
            }
            DWORD len = 0;
            if (AppendUnit(type == TS_TAG_NALU_IDR ? m_strPPS_SPS : kStartCode, buf, dwLen, len)) {
                pOut = m_pBuf.get();
                dwOutLen = len;
            }
            return;
        }
        default:
            return;
    }
}

// Each link of a demuxed tag's chain is one NAL unit (the slices of one
// picture come merged into one tag): they stay apart, each behind a start code.
void CFlv2TsH264::TransferTsRaw(TsTagType type, CDataPackage& data, BYTE*& pOut, DWORD& dwOutLen)
{
    std::string units;
    for (const CDataPackage* link = &data; link != nullptr; link = link->GetNext()) {
        if (link->GetTopLevelLength() == 0) {
            continue;
        }
        // The first unit gets no start code here, since the call below puts the prefix before it:
        // slices of 300 and 200 bytes give 504 bytes here and 508 in the output of a non-IDR
        // picture.
        if (!units.empty()) {
            units += kStartCode;
        }
        units.append(link->GetTopLevelReadPtr(), link->GetTopLevelLength());
    }
    TransferTsRaw(type, reinterpret_cast<const BYTE*>(units.data()), static_cast<DWORD>(units.size()), pOut,
                  dwOutLen);
}
