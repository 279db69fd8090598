/*
 * Forwards converter calls to one inner object, which Init creates anew and which must exist
 * before a conversion can succeed. m_bSwscale records the concrete class behind m_pColorSpace, so
 * the two have to change together. The free functions at the end create and delete the wrapper
 * itself, leaving callers with just the interface type.
 */
#include "media/codec/kv_video_color_zoom_wrapper.h"

#include "base/log_wrapper.h"
#include "media/codec/kv_video_color_zoom.h"
#include "media/codec/kv_video_color_zoom420_to565.h"

CKvVideoColorZoomWrapper::~CKvVideoColorZoomWrapper()
{
    if (m_pColorSpace) {
        RV_LOG_INFO_THIS("CKvVideoColorZoomWrapper::~CKvVideoColorZoomWrapper m_pColorSpace!=NULL");
    } else {
        RV_LOG_INFO_THIS("CKvVideoColorZoomWrapper::~CKvVideoColorZoomWrapper m_pColorSpace=NULL");
    }
    DestroyInner();
}

void CKvVideoColorZoomWrapper::DestroyInner()
{
    // The interface has no virtual destructor: delete as the type that was made.
    if (m_bSwscale) {
        delete static_cast<CKvVideoColorZoom*>(m_pColorSpace);
    } else {
        delete static_cast<CKvVideoColorZoom420To565*>(m_pColorSpace);
    }
    // Cleared so that a second call, such as the destructor's after an Init, deletes null and does
    // nothing.
    m_pColorSpace = nullptr;
}

int CKvVideoColorZoomWrapper::Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt eInFormat, int iDstWidth,
                                   int iDstHeight, KVPixFmt eOutFormat, BOOL bFlip, BOOL bReserved)
{
    // Must run while m_bSwscale still describes the old object. Output pointers obtained from a
    // previous 565 converter end here too.
    DestroyInner();
    // All four conditions are needed: 640 x 480 I420 to 640 x 480 RGB565 matches, while a 320 x
    // 240 output goes to the general converter.
    if (iDstWidth == wSrcWidth && iDstHeight == wSrcHeight && eInFormat == KV_PIX_FMT_I420
        && eOutFormat == KV_PIX_FMT_RGB565) {
        RV_LOG_INFO_THIS("CKvVideoColorZoomWrapper create 565");
        m_pColorSpace = new CKvVideoColorZoom420To565;
        m_bSwscale = false;
    } else {
        m_pColorSpace = new CKvVideoColorZoom;
        m_bSwscale = true;
        RV_LOG_INFO_THIS("CKvVideoColorZoomWrapper create normal srcw " << wSrcWidth << " srch " << wSrcHeight
                         << " neww " << iDstWidth << " newh " << iDstHeight << " inColor "
                         << static_cast<int>(eInFormat) << " outColur " << static_cast<int>(eOutFormat)
                         << ",m_pColorSpace=" << static_cast<const void*>(m_pColorSpace));
    }
    // A failed Init leaves the inner object in place; it is replaced by the next Init or freed by
    // the destructor.
    return m_pColorSpace->Init(wSrcWidth, wSrcHeight, eInFormat, iDstWidth, iDstHeight, eOutFormat, bFlip,
                               bReserved);
}

void CKvVideoColorZoomWrapper::CleanBuffer()
{
    if (m_pColorSpace) {
        m_pColorSpace->CleanBuffer();
    }
}

int CKvVideoColorZoomWrapper::ConvertColorSpace(kvvideframe in, kvvideframe*& out)
{
    return m_pColorSpace ? m_pColorSpace->ConvertColorSpace(in, out) : RV_ERROR_FAILURE;
}

int CKvVideoColorZoomWrapper::ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen)
{
    return m_pColorSpace ? m_pColorSpace->ConvertColorSpace(in, pOut, dwOutLen) : RV_ERROR_FAILURE;
}

int CKvVideoColorZoomWrapper::ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen)
{
    return m_pColorSpace ? m_pColorSpace->ConvertColorSpace(pIn, dwInLen, pOut, dwOutLen) : RV_ERROR_FAILURE;
}

int CKvVideoColorZoomWrapper::Swscale(kvvideframe in, kvvideframe*& out)
{
    return m_pColorSpace ? m_pColorSpace->Swscale(in, out) : RV_ERROR_FAILURE;
}

IColorSpaceZoom* CreateColorSpaceZoom()
{
    // The new wrapper has no inner converter yet, so conversions return RV_ERROR_FAILURE until
    // Init is called.
    return new CKvVideoColorZoomWrapper;
}

int DestoryColorSpaceZoom(IColorSpaceZoom* p)
{
    // The cast is unchecked, so p must have come from CreateColorSpaceZoom. Null is accepted,
    // since delete ignores it.
    delete static_cast<CKvVideoColorZoomWrapper*>(p);
    return RV_OK;
}
