/*
 * Wraps one H.264 session and gives each frame that comes out the time stamp of the picture it was
 * made from. Stamps queue up as pictures go in and leave from the front as frames come out. This
 * works only while frames leave in input order, which the session ensures by using no B-frames.
 */
#include "media/codec/ffcodec_uni.h"

#include "base/log_wrapper.h"

CFFcodecApi_uni* CreateFFCodec_uni()
{
    return new CFFcodec_uni;
}

int DestoryFFCodec_uni(CFFcodecApi_uni* p)
{
    // The cast is needed because the interface's destructor is protected.
    delete static_cast<CFFcodec_uni*>(p);
    return 0;
}

CFFcodec_uni::CFFcodec_uni()
{
    RV_LOG_INFO_THIS("CFFcodec::CFFcodec");
}

CFFcodec_uni::~CFFcodec_uni()
{
    RV_LOG_INFO_THIS("CFFcodec::~CFFcodec");
    H264_Close_uni(m_pContext);
    RV_LOG_INFO_THIS("CFFcodec::~CFFcodec");
}

int CFFcodec_uni::Init(KvVideoCodecParam& param)
{
    RV_LOG_INFO_THIS("CFFcodec::Init cx " << param.m_iWidth << " cy " << param.m_iHeight << " qp = " << param.m_iQP
                     << ",bitrate=" << param.m_iBitRate);
    H264_Close_uni(m_pContext);
    // Pictures still inside the old session will never come out, so their stamps must go or they
    // would shift all later ones.
    m_timeStamps.clear();
    m_pContext = H264_Open_uni(param.m_iWidth, param.m_iHeight, param.m_iKeyInterval, param.m_iBitRate, param.m_iQP);
    return m_pContext ? RV_OK : RV_ERROR_FAILURE;
}

int CFFcodec_uni::ForceKey()
{
    H264_ForceKey_uni(m_pContext);
    return RV_OK;
}

int CFFcodec_uni::EncodeFrame(LPBYTE lpInData, DWORD dwInLen, int /*iWidth*/, int /*iHeight*/, LPBYTE& pOut,
                              DWORD& dwOutLen, DWORD& dwTimeStamp)
{
    if (!m_pContext) {
        return 0;
    }
    // x264 took the picture only when the counter moved; a refused picture leaves no stamp behind.
    const int64_t picturesBefore = m_pContext->m_picture.i_pts;
    LPBYTE frame = nullptr;
    DWORD frameLen = 0;
    const int frameType = H264_EncodeFrame_uni(m_pContext, lpInData, dwInLen, &frame, &frameLen);
    if (m_pContext->m_picture.i_pts != picturesBefore) {
        // The stamp is queued before one is taken, so a frame without delay gets its own.
        m_timeStamps.push_back(dwTimeStamp);
    }
    // If stamps 0, 50 and 100 go in without output and the call with 150 yields a frame, that
    // frame is handed out with 0. Without a frame, the output arguments stay unchanged.
    if (frame && !m_timeStamps.empty()) {
        pOut = frame;
        dwOutLen = frameLen;
        dwTimeStamp = m_timeStamps.front();
        m_timeStamps.pop_front();
    }
    return frameType;
}

int CFFcodec_uni::GetAvgData(LPBYTE& pOut, DWORD& dwOutLen)
{
    RV_LOG_INFO_THIS("CFFcodec::GetAvgData");
    if (!m_pContext) {
        return RV_ERROR_FAILURE;
    }
    RV_LOG_INFO_THIS("CFFcodec::GetAvgData cSPSPPSFLAG = " << static_cast<int>(m_pContext->cSPSPPSFLAG));
    return H264_GetAvgData_uni(m_pContext, &pOut, &dwOutLen) ? RV_OK : RV_ERROR_FAILURE;
}
