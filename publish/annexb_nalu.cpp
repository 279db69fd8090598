/*
 * Splits a start-code buffer into NAL units and runs them through the converter in order.
 * TransferAnnexB calls FindFirstNalu on what remains, so the end of one unit is where the next
 * start code must stand.
 */
#include "publish/annexb_nalu.h"

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "media/ts2flv_h264.h"

namespace {

// The length of the start code at pos (the 4-byte form first), or 0.
DWORD StartCodeAt(const BYTE* data, DWORD len, DWORD pos)
{
    if (pos + 4 <= len && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 0 && data[pos + 3] == 1) {
        return 4;
    }
    if (pos + 3 <= len && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1) {
        return 3;
    }
    return 0;
}

} // namespace

int FindFirstNalu(const BYTE* data, DWORD len, DWORD& dwBegin, DWORD& dwSize)
{
    if (!data) {
        return RV_ERROR_FAILURE;
    }
    const DWORD first = StartCodeAt(data, len, 0);
    if (first == 0) {
        return RV_ERROR_FAILURE;
    }
    DWORD end = first;
    while (end < len && StartCodeAt(data, len, end) == 0) {
        ++end;
    }
    dwBegin = first;
    dwSize = end - first;
    return RV_OK;
}

int TransferAnnexB(CTs2FlvH264& converter, const BYTE* data, DWORD len,
                   const std::function<void(AVCPackageType type, std::string bytes)>& unit)
{
    for (DWORD pos = 0; pos < len;) {
        DWORD begin = 0;
        DWORD size = 0;
        if (FindFirstNalu(data + pos, len - pos, begin, size) != RV_OK) {
            RV_LOG_ERROR("FindFirstNalu error dwBeginPos=" << pos);
            return RV_ERROR_FAILURE;
        }
        const BYTE* nalu = data + pos + begin;
        // For 00 00 01 65 88 00 00 01, begin is 3 and size 2, so pos becomes 5, the next start
        // code.
        pos += begin + size;
        // Two start codes in a row, or one at the very end, give an empty unit, which has no first
        // byte to read a type from.
        if (size == 0) {
            continue;
        }
        CDataPackage nal(size, reinterpret_cast<const char*>(nalu), CDataPackage::DONT_DELETE, size);
        AVCPackageType type = AVC_PACKAGE_FRAME;
        CDataPackage* out = nullptr;
        // The low five bits of the first byte are the unit type: 65 gives 5, an IDR slice.
        converter.Transfer(static_cast<TsTagType>(nalu[0] & 0x1F), nal, type, out);
        if (out) {
            std::string bytes = out->FlattenPackage();
            out->DestroyPackage();
            unit(type, std::move(bytes));
        }
    }
    return RV_OK;
}
