/*
 * Walks a run of length-prefixed NAL units and copies each behind a start code. At every position
 * it first looks for the two parameter-set forms with 2-byte lengths, then falls back to a 4-byte
 * length. For example, 00 00 00 02 65 88 becomes 00 00 00 01 65 88.
 */
#include "media/codec/h264_annexb.h"

#include <cstring>

namespace {

constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};
constexpr int kNalTypeSps = 7;
constexpr int kNalTypePps = 8;

} // namespace

int H264ConvMp4ToAnnexBByFrame(const char* pIn, int iInLen, char* pOut, int iOutSize)
{
    if (!pIn || !pOut || iInLen < 4) {
        return 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(pIn);
    int pos = 0;
    int written = 0;
    while (pos < iInLen) {
        const unsigned char* item = in + pos;
        const int left = iInLen - pos;
        int nalLen = 0;
        // Read as a 4-byte length, a leading 1 would mean at least 16777216 bytes. The limit on
        // left keeps the read of item[8] inside the input.
        if (left > 8 && item[0] == 1 && item[4] == 0xFF && item[5] == 0xE1 && (item[8] & 0x1F) == kNalTypeSps) {
            // configuration record: version, profile, compatibility, level, 0xFF, 0xE1, SPS length
            pos += 6;
            unsigned short len = 0;
            GetUI16(in, pos, len);
            nalLen = len;
        } else if (left > 3 && item[0] == 1 && (item[3] & 0x1F) == kNalTypePps) {
            // PPS count of one, PPS length
            pos += 1;
            unsigned short len = 0;
            GetUI16(in, pos, len);
            nalLen = len;
        } else {
            if (left < 4) {
                break;
            }
            const unsigned long len = static_cast<unsigned long>(item[0]) << 24 | item[1] << 16 | item[2] << 8 | item[3];
            // Compared while still unsigned, so that a huge length cannot turn negative in the
            // cast to int.
            if (len > static_cast<unsigned long>(iInLen)) {
                break;
            }
            pos += 4;
            nalLen = static_cast<int>(len);
        }
        // Units already written stay valid and counted when this one does not fit.
        if (iInLen - pos < nalLen || iOutSize - written < nalLen + 4) {
            break;
        }
        memcpy(pOut + written, kStartCode, sizeof(kStartCode));
        memcpy(pOut + written + 4, in + pos, nalLen);
        written += nalLen + 4;
        pos += nalLen;
    }
    return written;
}
