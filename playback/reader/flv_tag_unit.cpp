#include "playback/reader/flv_tag_unit.h"

#include "base/log_wrapper.h"
#include "media/codec/adts_util.h"

namespace {

constexpr size_t kLcConfigLen = 2;
constexpr size_t kSbrConfigLen = 5;
// Bytes in front of the coded picture in an AVC video tag body.
constexpr DWORD kVideoTagHeaderLen = 5;

// TAG_TYPE_AVC_CONFIG, _KEY_FRAME or _FRAME for a video tag body's first
// two bytes (frame type and codec, AVC packet type).
TagType VideoUnitType(BYTE frameAndCodec, BYTE avcPacketType)
{
    FlvVideoFrame frame;
    FlvVideoCodec codec;
    CKVFlvTag::AnalyzeVideoType(frameAndCodec, frame, codec);
    if (frame != FLV_VIDEO_FRAME_KEY) {
        return TAG_TYPE_AVC_FRAME;
    }
    return codec == FLV_VIDEO_CODEC_AVC && avcPacketType == AVC_PACKAGE_CONFIG ? TAG_TYPE_AVC_CONFIG
                                                                               : TAG_TYPE_AVC_KEY_FRAME;
}

// data's payload is an AAC tag body after its sound-format byte. A sequence
// header (packet type 0) is kept in aacConfigure and fails (the unit is
// emptied); a raw frame gets a 7-byte ADTS header made from aacConfigure.
int AddAdtsHeader(CFlvData& data, std::string& aacConfigure)
{
    CDataPackage& payload = *data.m_pPackage;
    BYTE packetType = 0;
    if (RV_FAILED(payload.Read(&packetType, 1))) {
        return RV_ERROR_FAILURE;
    }
    if (packetType == 0) {
        aacConfigure = payload.FlattenPackage();
        if (aacConfigure.size() != kSbrConfigLen) {
            RV_ASSERT_FAILED("m_strAACConfigure.length() == 5");
        }
        data = CFlvData();
        return RV_ERROR_FAILURE;
    }
    unsigned char adts[kAdtsHeaderLen] = {};
    int adtsLen = sizeof(adts);
    // Only an LC (2-byte) or SBR (5-byte) configuration makes a header.
    const size_t configLen = aacConfigure.size();
    if ((configLen != kLcConfigLen && configLen != kSbrConfigLen) ||
        !GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(aacConfigure.data()),
                            static_cast<int>(configLen), static_cast<int>(payload.GetPackageLength()))) {
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_FAILURE;
    }
    CDataPackage* framed = PackageOf(std::string(reinterpret_cast<const char*>(adts), adtsLen));
    if (!framed) {
        return RV_ERROR_FAILURE;
    }
    framed->Append(data.m_pPackage);
    data.m_pPackage = framed;
    return RV_OK;
}

}  // namespace

CDataPackage* PackageOf(const std::string& bytes)
{
    CDataPackage window(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                        static_cast<DWORD>(bytes.size()));
    return window.DuplicatePackage();
}

int TagBodyToUnit(CFlvData& data, bool bAddAdts, std::string& aacConfigure)
{
    if (!data.m_pPackage) {
        return RV_ERROR_FAILURE;
    }
    if (data.m_TagType == TAG_TYPE_AUDIO) {
        if (RV_FAILED(data.m_pPackage->AdvancePackageReadPtr(1))) {
            return RV_ERROR_FAILURE;
        }
        return bAddAdts ? AddAdtsHeader(data, aacConfigure) : RV_OK;
    }
    if (data.m_TagType != TAG_TYPE_VIDEO) {
        return RV_OK;
    }
    BYTE head[2] = {};
    if (RV_FAILED(data.m_pPackage->Peek(head, sizeof(head))) ||
        RV_FAILED(data.m_pPackage->AdvancePackageReadPtr(kVideoTagHeaderLen))) {
        return RV_ERROR_FAILURE;
    }
    data.m_TagType = VideoUnitType(head[0], head[1]);
    return RV_OK;
}
