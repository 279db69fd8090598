/*
 * Turns planar I420 pictures into RGB565 inside a buffer that the object owns and reuses. Init
 * fixes the size and allocates the storage, and the ConvertColorSpace overloads all go through
 * Convert, which writes the pixels. They hand back a pointer into m_buffer, not a copy, so a
 * result lasts only until the next conversion, Init or destruction.
 */
#include "media/codec/kv_video_color_zoom420_to565.h"

#include "base/log_wrapper.h"
#include "media/codec/i420_packing.h"
#include "media/codec/i420_to_rgb565.h"

#include <cstddef>

namespace {

constexpr int kMaxBufferSize = 50000000;

} // namespace

CKvVideoColorZoom420To565::~CKvVideoColorZoom420To565()
{
    RV_LOG_INFO_THIS("CKvVideoColorZoomWrapper ~~~~CKvVideoColorZoom420To565");
}

int CKvVideoColorZoom420To565::Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt /*eInFormat*/, int iDstWidth,
                                    int iDstHeight, KVPixFmt /*eOutFormat*/, BOOL /*bFlip*/, BOOL /*bReserved*/)
{
    RV_LOG_INFO_THIS("CKvVideoColorZoomWrapper CKvVideoColorZoom420To565 srcw " << wSrcWidth << " srch "
                     << wSrcHeight << " outw " << iDstWidth << " outh " << iDstHeight << " m_iBufferSize "
                     << m_iBufferSize);
    m_iWidth = wSrcWidth;
    m_iHeight = wSrcHeight;
    // The 64-bit product keeps large sizes from wrapping before the range check. 1920 x 1080 x 5
    // is 10368000 bytes, of which the picture fills the first 4147200.
    const long long size = static_cast<long long>(m_iWidth) * m_iHeight * 5;
    if (size < 1 || size > kMaxBufferSize) {
        // Emptying the buffer makes Convert refuse frames until a later Init succeeds.
        m_iBufferSize = 0;
        m_buffer.clear();
        return RV_ERROR_FAILURE;
    }
    if (size != m_iBufferSize) {
        m_iBufferSize = static_cast<int>(size);
        // The byte count is rounded up to whole 16-bit words: a 1 x 1 picture needs 5 bytes and
        // gets 3 words.
        m_buffer.assign((m_iBufferSize + 1) / 2, 0);
    }
    // Resized even when the buffer is kept, because 640 x 480 and 480 x 640 have equal areas but
    // different widths.
    m_terms.assign(3 * static_cast<size_t>(ChromaSpan(m_iWidth)), 0);
    return RV_OK;
}

bool CKvVideoColorZoom420To565::Convert(const kvvideframe& in)
{
    if (m_buffer.empty() || !in.data[0] || !in.data[1] || !in.data[2]) {
        return false;
    }
    // U and V rows share line size 1.
    const I420Planes planes = {in.data[0], in.data[1], in.data[2], in.linesize[0], in.linesize[1]};
    I420ToRgb565(planes, m_buffer.data(), m_iWidth, m_iHeight, m_terms.data());
    return true;
}

int CKvVideoColorZoom420To565::ConvertColorSpace(kvvideframe in, kvvideframe*& out)
{
    if (!out || !Convert(in)) {
        return RV_ERROR_FAILURE;
    }
    out->data[0] = reinterpret_cast<LPBYTE>(m_buffer.data());
    out->linesize[0] = m_iWidth * 2;
    return RV_OK;
}

int CKvVideoColorZoom420To565::ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen)
{
    if (!Convert(in)) {
        return RV_ERROR_FAILURE;
    }
    pOut = reinterpret_cast<LPBYTE>(m_buffer.data());
    dwOutLen = static_cast<DWORD>(m_iWidth) * m_iHeight * 2;
    return RV_OK;
}

int CKvVideoColorZoom420To565::ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen)
{
    // The length is checked before plane pointers are derived from pIn, so that Convert does not
    // read past the caller's data.
    if (!pIn || dwInLen < PackedI420Size(m_iWidth, m_iHeight)) {
        return RV_ERROR_FAILURE;
    }
    return ConvertColorSpace(PackedI420Planes(pIn, m_iWidth, m_iHeight), pOut, dwOutLen);
}

int CKvVideoColorZoom420To565::Swscale(kvvideframe /*in*/, kvvideframe*& /*out*/)
{
    return RV_ERROR_FAILURE;
}
