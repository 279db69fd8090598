/*
 * Feeds pictures to an H.264 encoder session after bringing them to I420. Init opens the session
 * and, for formats other than I420 and YV12, a colour converter; EncodeFrame then passes each
 * picture through ToI420 and hands the result to the session. ToI420 gives out a borrowed pointer:
 * to the caller's own bytes, to m_reorder or to the converter's output, depending on the input
 * format.
 */
#include "media/codec/kv_video_codec_uni.h"

#include "base/log_wrapper.h"
#include "media/codec/i420_packing.h"

#include <cstring>

namespace {

// An iQP of exactly 20 also makes the converter read its source bottom row first. I420 and YV12
// input bypass the converter, so the flip does not reach them.
constexpr int kFlipQP = 20;

} // namespace

IUniVideoEnecoder* CreateUniH264Enecode()
{
    return new CKvVideoCodec_uni;
}

int DestroyUniH264Enecode(IUniVideoEnecoder* p)
{
    if (!p) {
        return -1;
    }
    delete p;
    return 0;
}

CKvVideoCodec_uni::~CKvVideoCodec_uni()
{
    DestoryFFCodec_uni(m_pffcodec);
    DestroyConverter();
    RV_LOG_INFO_THIS("CKvVideoCodec_uni::~CKvVideoCodec_uni()");
}

int CKvVideoCodec_uni::Init(int iWidth, int iHeight, int iFrameRate, int iInColorFormat, int iQP)
{
    RV_LOG_INFO_THIS("CKvVideoCodec_uni::Init cx " << iWidth << " cy " << iHeight << " m_codec_param.m_iQP = " << iQP
                     << ",codec_param.m_iInColorFormat" << iInColorFormat);
    m_codec_param.m_iWidth = iWidth;
    m_codec_param.m_iHeight = iHeight;
    m_codec_param.m_iFrameRate = iFrameRate;
    m_codec_param.m_iInColorFormat = iInColorFormat;
    m_codec_param.m_iQP = iQP;
    m_iWidth = iWidth;
    m_iHeight = iHeight;

    // Room for a 24-bit picture with 4-byte aligned rows, as the publisher sizes its buffers.
    const long long iSize = (static_cast<long long>(iWidth) * 24 + 31) / 32 * 4 * iHeight + 1024;
    // iSize is only checked and logged here: 640 x 480 gives 1920 * 480 + 1024 = 922624.
    RV_ASSERT_RETURN(iSize > 0, RV_ERROR_INVALID_ARG);

    DestoryFFCodec_uni(m_pffcodec);
    m_pffcodec = CreateFFCodec_uni();
    if (!m_pffcodec) {
        return RV_ERROR_FAILURE;
    }
    if (m_pffcodec->Init(m_codec_param) != RV_OK) {
        // Nothing would ever come out: the caller has to know.
        RV_LOG_ERROR_THIS("CKvVideoCodec_uni::Init, no encoder session for " << iWidth << "x" << iHeight);
        return RV_ERROR_FAILURE;
    }

    DestroyConverter();
    m_reorder.clear();
    if (iInColorFormat != KV_PIX_FMT_YV12 && iInColorFormat != KV_PIX_FMT_I420) {
        m_pColorSpaceZoom = CreateColorSpaceZoom();
        // The YV12 asked for here is, in CKvVideoColorZoom, the same U-before-V layout as I420, so
        // the converted picture needs no SwapChromaPlanes.
        const int rv = m_pColorSpaceZoom->Init(static_cast<WORD>(iWidth), static_cast<WORD>(iHeight),
                                               static_cast<KVPixFmt>(iInColorFormat), iWidth, iHeight,
                                               KV_PIX_FMT_YV12, iQP == kFlipQP, FALSE);
        if (RV_FAILED(rv)) {
            RV_LOG_ERROR_THIS("CKvVideoCodec_uni::Init, no converter for format " << iInColorFormat);
            DestroyConverter();
        }
    }
    RV_LOG_INFO_THIS("CKvVideoCodec.Init.if  iSize=" << iSize << " m_pColorSpaceZoom=" << m_pColorSpaceZoom);
    return RV_OK;
}

int CKvVideoCodec_uni::ForceKey()
{
    if (m_pffcodec) {
        m_pffcodec->ForceKey();
    }
    RV_LOG_INFO_THIS("CKvVideoCodec::ForceKey m_pffcodec=" << m_pffcodec);
    return RV_OK;
}

// iWidth and iHeight go only to the encoder; ToI420 works with the size given to Init, so both
// must describe the same picture. A picture that cannot be converted returns 0 with pOut null and
// dwOutLen 0.
int CKvVideoCodec_uni::EncodeFrame(LPBYTE lpInData, DWORD dwInLen, int iWidth, int iHeight, LPBYTE& pOut,
                                   DWORD& dwOutLen, DWORD& dwTimeStamp)
{
    if (!lpInData || !m_pffcodec) {
        RV_LOG_ERROR_THIS("CKvVideoCodec_uni::EncodeFrame lpInData=" << static_cast<const void*>(lpInData)
                          << " m_ColorSpaceConvert = " << m_pColorSpaceZoom << " m_pffcodec=" << m_pffcodec);
        return 0;
    }
    pOut = nullptr;
    dwOutLen = 0;
    LPBYTE picture = nullptr;
    DWORD pictureLen = 0;
    if (!ToI420(lpInData, dwInLen, picture, pictureLen)) {
        return 0;
    }
    return m_pffcodec->EncodeFrame(picture, pictureLen, iWidth, iHeight, pOut, dwOutLen, dwTimeStamp);
}

int CKvVideoCodec_uni::GetAvgData(LPBYTE& pOut, DWORD& dwOutLen)
{
    // Having no session is reported as empty data with RV_OK, not as an error.
    if (!m_pffcodec) {
        pOut = nullptr;
        dwOutLen = 0;
        return RV_OK;
    }
    m_pffcodec->GetAvgData(pOut, dwOutLen);
    return RV_OK;
}

bool CKvVideoCodec_uni::ToI420(LPBYTE lpInData, DWORD dwInLen, LPBYTE& pPicture, DWORD& dwPictureLen)
{
    switch (m_codec_param.m_iInColorFormat) {
    case KV_PIX_FMT_I420:
        pPicture = lpInData;
        dwPictureLen = dwInLen;
        return true;
    case KV_PIX_FMT_YV12:
        if (!SwapChromaPlanes(lpInData, dwInLen)) {
            return false;
        }
        pPicture = m_reorder.data();
        dwPictureLen = dwInLen;
        return true;
    default:
        // With no converter the picture is refused, and EncodeFrame returns 0.
        return m_pColorSpaceZoom && RV_SUCCEEDED(m_pColorSpaceZoom->ConvertColorSpace(lpInData, dwInLen, pPicture,
                                                                                       dwPictureLen));
    }
}

// YV12 carries V before U; the encoder wants U first.
bool CKvVideoCodec_uni::SwapChromaPlanes(LPBYTE lpInData, DWORD dwInLen)
{
    // The length check comes first because the three copies below use the size from Init, not
    // dwInLen. Longer input is accepted; its extra bytes are not copied and stay zero in
    // m_reorder.
    if (dwInLen < PackedI420Size(m_iWidth, m_iHeight)) {
        RV_LOG_ERROR_THIS("CKvVideoCodec_uni::SwapChromaPlanes, short picture dwInLen=" << dwInLen);
        return false;
    }
    if (m_reorder.size() != dwInLen) {
        m_reorder.assign(dwInLen, 0);
    }
    const kvvideframe in = PackedI420Planes(lpInData, m_iWidth, m_iHeight);
    const kvvideframe out = PackedI420Planes(m_reorder.data(), m_iWidth, m_iHeight);
    // PackedI420Planes labels planes by position, so over YV12 bytes data[1] is V and data[2] is
    // U. At 320 x 240 luma takes 76800 bytes and each chroma plane 19200; at 5 x 5 they take 25
    // and 3 * 3 = 9.
    const size_t chromaSize = static_cast<size_t>(in.data[2] - in.data[1]);
    memcpy(out.data[0], in.data[0], static_cast<size_t>(in.data[1] - in.data[0]));
    memcpy(out.data[1], in.data[2], chromaSize);
    memcpy(out.data[2], in.data[1], chromaSize);
    return true;
}

void CKvVideoCodec_uni::DestroyConverter()
{
    if (m_pColorSpaceZoom) {
        DestoryColorSpaceZoom(m_pColorSpaceZoom);
        m_pColorSpaceZoom = nullptr;
    }
}
