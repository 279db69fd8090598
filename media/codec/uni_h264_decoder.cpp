/*
 * Wraps the inner H.264 decoder and delivers its pictures in the format of the codec type. SetAVG
 * must come first because it makes m_pDecoder. DecodeFrame and FlushFrame each fetch a picture and
 * hand it to Output, which readies a converter and then converts or packs; DecodePlanes stops
 * before that step. m_iWidth and m_iHeight link the stages, since PrepareConverter compares them
 * with the size its converter was built for.
 */
#include "media/codec/uni_h264_decoder.h"

#include "base/log_wrapper.h"

#include <algorithm>

namespace {

struct PictureFormat
{
    KVPixFmt format;
    BOOL flip;
};

// Type 3 has no case of its own and gets I420 like any unknown value.
PictureFormat FormatOfCodecType(int video_codec_type)
{
    switch (video_codec_type) {
    case 0: return {KV_PIX_FMT_RGB24, FALSE};
    case 1: return {KV_PIX_FMT_RGB565, TRUE};
    case 2: return {KV_PIX_FMT_RGBA, TRUE};
    case 4: return {KV_PIX_FMT_YUYV422, FALSE};
    case 5: return {KV_PIX_FMT_NV12, FALSE};
    default: return {KV_PIX_FMT_I420, FALSE};
    }
}

} // namespace

CUniH264Decoder::CUniH264Decoder(int video_codec_type) : m_iVideoCodecType(video_codec_type) {}

CUniH264Decoder::~CUniH264Decoder()
{
    RV_LOG_INFO_THIS("CUniH264Decoder::~CUniH264Decoder(void)");
    DestoryH264DeCodec(m_pDecoder);
    DestroyConverter();
}

void CUniH264Decoder::DestroyConverter()
{
    DestoryColorSpaceZoom(m_pColorSpace);
    m_pColorSpace = nullptr;
}

int CUniH264Decoder::SetAVG(const LPBYTE pAvgData, DWORD dwLen, int& iWidth, int& iHeight)
{
    RV_LOG_INFO_THIS("CUniH264Decoder::SetAVG(),dwLen= " << dwLen);
    if (!pAvgData) {
        // A null record must count as empty, or the comparison and the copy below would read
        // through the null pointer.
        dwLen = 0;
    }
    // An unchanged record keeps the decoder along with any pictures it still holds.
    if (m_pDecoder && dwLen == m_avcRecord.size() && std::equal(pAvgData, pAvgData + dwLen, m_avcRecord.begin())) {
        return RV_OK;
    }
    DestoryH264DeCodec(m_pDecoder);
    DestroyConverter();
    // This copy serves Init now and the comparison in the next call.
    m_avcRecord.assign(pAvgData, pAvgData + dwLen);
    m_pDecoder = CreateH264DeCodec();
    if (m_pDecoder->Init(m_avcRecord.data(), dwLen, KV_PIX_FMT_I420, FALSE) == RV_OK) {
        WORD width = 0;
        WORD height = 0;
        if (m_pDecoder->GetVideoSize(width, height) == RV_OK) {
            m_iWidth = width;
            m_iHeight = height;
        }
    }
    iWidth = m_iWidth;
    iHeight = m_iHeight;
    RV_LOG_INFO_THIS("CUniH264Decoder::SetAVG() SUCCESS width " << m_iWidth << " height " << m_iHeight);
    return RV_OK;
}

void CUniH264Decoder::PrepareConverter()
{
    const PictureFormat out = FormatOfCodecType(m_iVideoCodecType);
    if (out.format == KV_PIX_FMT_I420) {
        return;
    }
    // A converter fits one picture size: when a stream goes from 640x360 to 1280x720 it is
    // replaced, otherwise it is reused.
    if (m_pColorSpace && m_iConvertWidth == m_iWidth && m_iConvertHeight == m_iHeight) {
        return;
    }
    DestroyConverter();
    m_pColorSpace = CreateColorSpaceZoom();
    // Source and target sizes are equal, so nothing is scaled; only the pixel format and, with
    // flip, the row order change.
    if (m_pColorSpace->Init(static_cast<WORD>(m_iWidth), static_cast<WORD>(m_iHeight), KV_PIX_FMT_I420, m_iWidth,
                            m_iHeight, out.format, out.flip, FALSE) != RV_OK) {
        // The I420 picture goes out instead; the next picture tries again.
        DestroyConverter();
        return;
    }
    m_iConvertWidth = m_iWidth;
    m_iConvertHeight = m_iHeight;
}

int CUniH264Decoder::DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen,
                                 int& iWidth, int& iHeight)
{
    if (!m_pDecoder || !pIn || !dwInLen) {
        RV_LOG_ERROR_THIS("CUniH264Decoder::DecodeFrame,wrong status,dwInLen=" << dwInLen);
        return -1;
    }
    kvvideframe picture = {};
    // The size goes to the members, not to the caller's arguments, because Output builds the
    // converter from them.
    const int rv = m_pDecoder->DecodePlanes(pIn, dwInLen, bkeyFrame, picture, m_iWidth, m_iHeight);
    return Output(rv, picture, pOut, dwOutLen, iWidth, iHeight);
}

int CUniH264Decoder::DecodePlanes(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, kvvideframe& picture, int& iWidth,
                                  int& iHeight)
{
    if (!m_pDecoder || !pIn || !dwInLen) {
        RV_LOG_ERROR_THIS("CUniH264Decoder::DecodePlanes,wrong status,dwInLen=" << dwInLen);
        return -1;
    }
    if (m_pDecoder->DecodePlanes(pIn, dwInLen, bkeyFrame, picture, m_iWidth, m_iHeight) != RV_OK) {
        return RV_ERROR_FAILURE;
    }
    iWidth = m_iWidth;
    iHeight = m_iHeight;
    return RV_OK;
}

int CUniH264Decoder::FlushFrame(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight)
{
    if (!m_pDecoder) {
        RV_LOG_ERROR_THIS("CUniH264Decoder::FlushFrame,wrong status");
        return -1;
    }
    kvvideframe picture = {};
    const int rv = m_pDecoder->FlushPlanes(picture, m_iWidth, m_iHeight);
    return Output(rv, picture, pOut, dwOutLen, iWidth, iHeight);
}

int CUniH264Decoder::Output(int rv, const kvvideframe& picture, LPBYTE& pOut, DWORD& dwOutLen, int& iWidth,
                            int& iHeight)
{
    // Also the normal end of flushing, when no picture is left; pOut and the sizes stay as the
    // caller had them.
    if (rv != RV_OK) {
        return RV_ERROR_FAILURE;
    }
    // Has to follow the decode, which may have changed the picture size.
    PrepareConverter();
    iWidth = m_iWidth;
    iHeight = m_iHeight;
    if (m_pColorSpace && m_pColorSpace->ConvertColorSpace(picture, pOut, dwOutLen) == RV_OK) {
        return RV_OK;
    }
    // The I420 picture goes out instead; a failed conversion still reports it.
    const int packed = m_pDecoder->PackPicture(pOut, dwOutLen);
    // A converter that exists at this point has just failed to convert, hence the error even if
    // packing worked. Without one, either I420 was wanted or Init failed, and the packed picture
    // counts as success.
    return packed == RV_OK && !m_pColorSpace ? RV_OK : RV_ERROR_FAILURE;
}

// Asks the same table as PrepareConverter, so 3 and 7 give true and 5 gives false.
bool UniVideoPicturesAreI420(int video_codec_type)
{
    return FormatOfCodecType(video_codec_type).format == KV_PIX_FMT_I420;
}

IUniVideoDecoder* CreateUniH264Decode(int video_codec_type)
{
    return new CUniH264Decoder(video_codec_type);
}

int DestroyUniH264Decode(IUniVideoDecoder* p)
{
    if (!p) {
        return -1;
    }
    delete p;
    return RV_OK;
}
