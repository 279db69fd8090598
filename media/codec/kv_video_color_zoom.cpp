/*
 * Converts and scales pictures with libswscale into an output picture the object owns. Init fixes
 * both sizes and formats, allocates the buffers and creates the context; until it succeeds, the
 * conversions fail. Raw bytes are first checked, copied where needed and split into planes, then
 * take the same path as a plane set, through ScaleToBuffer and Scale. The caller gets pointers
 * into the object's memory, which the next conversion overwrites and a later Init or the
 * destructor can free.
 */
#include "media/codec/kv_video_color_zoom.h"

#include "base/log_wrapper.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// Slack behind the pictures so that SIMD readers and writers stay in our memory.
constexpr size_t kBufferPadding = 1024;

// I420 and YV12 both map to YUV420P, so the chroma planes are taken as U then V for either code
// and no swap happens here. A code not listed gives AV_PIX_FMT_NONE, which makes Init fail.
AVPixelFormat SourceFormat(KVPixFmt code)
{
    switch (code) {
    case KV_PIX_FMT_BGR24: return AV_PIX_FMT_BGR24;
    case KV_PIX_FMT_RGBA: return AV_PIX_FMT_RGBA;
    case KV_PIX_FMT_BGRA: return AV_PIX_FMT_BGRA;
    case KV_PIX_FMT_BGR555: return AV_PIX_FMT_BGR555LE;
    case KV_PIX_FMT_YUYV422: return AV_PIX_FMT_YUYV422;
    case KV_PIX_FMT_UYVY422: return AV_PIX_FMT_UYVY422;
    case KV_PIX_FMT_YUV411P: return AV_PIX_FMT_YUV411P;
    case KV_PIX_FMT_I420:
    case KV_PIX_FMT_YV12: return AV_PIX_FMT_YUV420P;
    case KV_PIX_FMT_NV21: return AV_PIX_FMT_NV21;
    case KV_PIX_FMT_NV12: return AV_PIX_FMT_NV12;
    case KV_PIX_FMT_RGB24: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_NONE;
    }
}

// Not a mirror of SourceFormat: the accepted codes differ. RGB565 comes out big-endian, pure red
// 0xF800 as the bytes F8 00, unlike the native words of I420ToRgb565.
AVPixelFormat DestinationFormat(KVPixFmt code)
{
    switch (code) {
    case KV_PIX_FMT_BGR24: return AV_PIX_FMT_BGR24;
    case KV_PIX_FMT_RGBA: return AV_PIX_FMT_RGBA;
    case KV_PIX_FMT_RGB565: return AV_PIX_FMT_RGB565BE;
    case KV_PIX_FMT_YUYV422: return AV_PIX_FMT_YUYV422;
    case KV_PIX_FMT_I420:
    case KV_PIX_FMT_YV12: return AV_PIX_FMT_YUV420P;
    case KV_PIX_FMT_NV12: return AV_PIX_FMT_NV12;
    case KV_PIX_FMT_RGB24: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_NONE;
    }
}

bool IsPackedRgb(KVPixFmt code)
{
    return code == KV_PIX_FMT_BGR24 || code == KV_PIX_FMT_RGB24;
}

} // namespace

CKvVideoColorZoom::~CKvVideoColorZoom()
{
    RV_LOG_INFO_THIS("CKvVideoColorZoom::~CKvVideoColorZoom Enter");
    sws_freeContext(m_pSwscale);
    av_freep(&m_lpDstBuffer);
    av_freep(&m_pAlignedPicture);
    RV_LOG_INFO_THIS("CKvVideoColorZoom::~CKvVideoColorZoom");
}

int CKvVideoColorZoom::Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt eInFormat, int iDstWidth, int iDstHeight,
                            KVPixFmt eOutFormat, BOOL bFlip, BOOL /*bReserved*/)
{
    // The context goes first, so each failure return below leaves m_pSwscale null and the
    // conversions refuse to run.
    sws_freeContext(m_pSwscale);
    m_pSwscale = nullptr;
    // Limits the output to 1..65535 a side, so the narrowing to WORD below loses nothing.
    if (iDstWidth <= 0 || iDstHeight <= 0 || iDstWidth > UINT16_MAX || iDstHeight > UINT16_MAX) {
        RV_LOG_ERROR_THIS("CKvVideoColorZoom::Init, bad output size " << iDstWidth << "x" << iDstHeight);
        return RV_ERROR_FAILURE;
    }
    m_wSrcWidth = wSrcWidth;
    m_wSrcHeight = wSrcHeight;
    m_wDstWidth = static_cast<WORD>(iDstWidth);
    m_wDstHeight = static_cast<WORD>(iDstHeight);
    m_bFlip = bFlip;

    m_srcPixelFormat = SourceFormat(eInFormat);
    m_dstPixelFormat = DestinationFormat(eOutFormat);
    // The output format counts too: a 24-bit RGB destination also turns on the private source
    // copy.
    const bool copyInput = IsPackedRgb(eInFormat) || IsPackedRgb(eOutFormat) || eInFormat == KV_PIX_FMT_NV12;
    av_freep(&m_lpDstBuffer);
    av_freep(&m_pAlignedPicture);
    // Four bytes a pixel suit RGBA, the widest output, so the other formats fit too: 320 x 240
    // reserves 307200 + 1024 bytes.
    const size_t dstBufferSize = static_cast<size_t>(m_wDstWidth) * m_wDstHeight * 4 + kBufferPadding;
    m_lpDstBuffer = static_cast<BYTE*>(av_mallocz(dstBufferSize));
    if (!m_lpDstBuffer) {
        RV_LOG_ERROR_THIS("CKvVideoColorZoom::Init,m_lpDstBuffer=" << static_cast<const void*>(m_lpDstBuffer));
        return RV_ERROR_FAILURE;
    }
    try {
        m_lpSrcBuffer.clear();
        if (copyInput) {
            m_lpSrcBuffer.resize(static_cast<size_t>(m_wSrcWidth) * m_wSrcHeight * 4 + kBufferPadding);
        }
    } catch (const std::bad_alloc&) {
        RV_LOG_ERROR_THIS("CKvVideoColorZoom::Init,m_lpSrcBuffer=" << m_lpSrcBuffer.size());
        return RV_ERROR_FAILURE;
    }
    const AVPixFmtDescriptor* srcDesc = av_pix_fmt_desc_get(m_srcPixelFormat);
    // Rounds up, as chroma rows do for odd heights: 5 rows of 4:2:0 give 3. An unknown format has
    // no descriptor; the value then goes unused, since Init fails.
    m_iSrcChromaHeight = srcDesc ? AV_CEIL_RSHIFT(m_wSrcHeight, srcDesc->log2_chroma_h) : m_wSrcHeight;

    int rv = RV_ERROR_FAILURE;
    const int dstSize = av_image_get_buffer_size(m_dstPixelFormat, m_wDstWidth, m_wDstHeight, 1);
    // libswscale asserts on formats it does not know; codes outside the tables stop here.
    if (dstSize > 0 && sws_isSupportedInput(m_srcPixelFormat) > 0 && sws_isSupportedOutput(m_dstPixelFormat) > 0
        && LayOutputPicture()) {
        m_dwDstSize = static_cast<DWORD>(dstSize);
        m_pSwscale = sws_getContext(m_wSrcWidth, m_wSrcHeight, m_srcPixelFormat, m_wDstWidth, m_wDstHeight,
                                    m_dstPixelFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
        rv = m_pSwscale ? RV_OK : RV_ERROR_FAILURE;
    }
    RV_LOG_INFO_THIS("CKvVideoColorZoom::Init m_wSrcWidth " << m_wSrcWidth << " m_wSrcHeight " << m_wSrcHeight
                     << " m_srcPixelFormat = " << static_cast<int>(m_srcPixelFormat) << " m_wDstWidth = "
                     << m_wDstWidth << " m_wDstHeight " << m_wDstHeight << " m_dstPixelFormat "
                     << static_cast<int>(m_dstPixelFormat) << " rv " << rv << ",m_pSwscale="
                     << static_cast<const void*>(m_pSwscale) << ",outColur=" << static_cast<int>(eOutFormat)
                     << ",inColor=" << static_cast<int>(eInFormat));
    return rv;
}

bool CKvVideoColorZoom::LayOutputPicture()
{
    // libswscale's SIMD writers store whole aligned vectors: FFmpeg 5.1 faults converting
    // NV12/NV21 to I420 when the chroma rows of the output are not 16-byte multiples.
    const int align = static_cast<int>(av_cpu_max_align());
    int packed[4] = {};
    if (av_image_fill_linesizes(packed, m_dstPixelFormat, m_wDstWidth) < 0) {
        return false;
    }
    // Unused planes have a line size of 0 and pass. With an alignment of 32, I420 that is 640 wide
    // (rows of 640, 320, 320) is written straight into m_lpDstBuffer; 360 wide (360, 180, 180) is
    // not, as 360 % 32 = 8.
    if (std::all_of(packed, packed + 4, [align](int linesize) { return linesize % align == 0; })) {
        return av_image_fill_arrays(m_dstData, m_dstLinesize, m_lpDstBuffer, m_dstPixelFormat, m_wDstWidth,
                                    m_wDstHeight, 1) >= 0;
    }
    if (av_image_alloc(m_dstData, m_dstLinesize, m_wDstWidth, m_wDstHeight, m_dstPixelFormat, align) < 0) {
        return false;
    }
    // av_image_alloc makes one block for all planes, starting at data[0], so freeing this pointer
    // frees them all.
    m_pAlignedPicture = m_dstData[0];
    return true;
}

int CKvVideoColorZoom::ScaleToBuffer(kvvideframe in)
{
    const int rows = Scale(in);
    // With no aligned picture, m_dstData already points into m_lpDstBuffer and there is nothing to
    // pack.
    if (rows >= 0 && m_pAlignedPicture) {
        av_image_copy_to_buffer(m_lpDstBuffer, static_cast<int>(m_dwDstSize), m_dstData, m_dstLinesize,
                                m_dstPixelFormat, m_wDstWidth, m_wDstHeight, 1);
    }
    return rows;
}

int CKvVideoColorZoom::Scale(kvvideframe in)
{
    // Flipping starts at the last row and steps backwards: 240 rows of 960 bytes start at offset
    // 229440 with a line size of -960. The frame is passed by value, so the caller's pointers keep
    // their values.
    if (m_bFlip) {
        in.data[0] += static_cast<ptrdiff_t>(in.linesize[0]) * (m_wSrcHeight - 1);
        in.linesize[0] = -in.linesize[0];
        for (int plane = 1; plane < 3; ++plane) {
            if (in.data[plane]) {
                in.data[plane] += static_cast<ptrdiff_t>(in.linesize[plane]) * (m_iSrcChromaHeight - 1);
                in.linesize[plane] = -in.linesize[plane];
            }
        }
    }
    return sws_scale(m_pSwscale, in.data, in.linesize, 0, m_wSrcHeight, m_dstData, m_dstLinesize);
}

// Fills the caller's struct with plane pointers, without packing: rows may carry alignment
// padding, so they have to be stepped by out->linesize, not by the width.
int CKvVideoColorZoom::ConvertColorSpace(kvvideframe in, kvvideframe*& out)
{
    RV_ASSERT_RETURN(m_pSwscale, RV_ERROR_FAILURE);
    if (!out || Scale(in) <= 0) {
        return RV_ERROR_FAILURE;
    }
    memcpy(out->data, m_dstData, sizeof(out->data));
    memcpy(out->linesize, m_dstLinesize, sizeof(out->linesize));
    return RV_OK;
}

int CKvVideoColorZoom::Swscale(kvvideframe in, kvvideframe*& out)
{
    return ConvertColorSpace(in, out);
}

int CKvVideoColorZoom::ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen)
{
    RV_ASSERT_RETURN(m_pSwscale, RV_ERROR_FAILURE);
    in.data[3] = nullptr;
    in.linesize[3] = 0;
    if (ScaleToBuffer(in) < 0) {
        return RV_ERROR_FAILURE;
    }
    pOut = m_lpDstBuffer;
    dwOutLen = m_dwDstSize;
    return RV_OK;
}

int CKvVideoColorZoom::ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen)
{
    RV_ASSERT_RETURN(m_pSwscale, RV_ERROR_FAILURE);
    const int srcSize = av_image_get_buffer_size(m_srcPixelFormat, m_wSrcWidth, m_wSrcHeight, 1);
    // srcSize is tested for its sign before the cast, as a negative error code would turn into a
    // huge DWORD. Longer input is accepted.
    if (!pIn || srcSize <= 0 || dwInLen < static_cast<DWORD>(srcSize)) {
        RV_LOG_ERROR_THIS("CKvVideoColorZoom::ConvertColorSpace, short picture dwInLen=" << dwInLen
                          << " need " << srcSize);
        return RV_ERROR_FAILURE;
    }
    const BYTE* source = pIn;
    if (!m_lpSrcBuffer.empty()) {
        if (m_lpSrcBuffer.size() < dwInLen + kBufferPadding) {
            m_lpSrcBuffer.resize(dwInLen + kBufferPadding);
        }
        memcpy(m_lpSrcBuffer.data(), pIn, dwInLen);
        source = m_lpSrcBuffer.data();
    }
    kvvideframe frame = {};
    // Alignment 1 means source rows without gaps: 322 BGR24 pixels are 966 bytes, so input padded
    // to 968 a row would come out skewed.
    av_image_fill_arrays(frame.data, frame.linesize, source, m_srcPixelFormat, m_wSrcWidth, m_wSrcHeight, 1);
    return ConvertColorSpace(frame, pOut, dwOutLen);
}
