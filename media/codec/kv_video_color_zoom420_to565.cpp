#include "media/codec/kv_video_color_zoom420_to565.h"

#include "base/log_wrapper.h"

#include <cstddef>

namespace {

constexpr int kMaxBufferSize = 50000000;

// BT.601 full-range terms, by chroma value, and 5/6/5-bit field values with
// saturation, by the sum -256..511. Built once for the process.
struct Rgb565Tables
{
    int32_t blueFromCb[256];
    int32_t greenFromCb[256];
    int32_t greenFromCr[256];
    int32_t redFromCr[256];
    int32_t red[768];
    int32_t green[768];
    int32_t blue[768];

    Rgb565Tables()
    {
        for (int i = 0; i < 256; ++i) {
            const int d = i - 128;
            blueFromCb[i] = static_cast<int32_t>(1.772 * d);
            greenFromCb[i] = static_cast<int32_t>(0.34414 * d);
            greenFromCr[i] = static_cast<int32_t>(0.71414 * d);
            redFromCr[i] = static_cast<int32_t>(1.402 * d);
        }
        for (int v = -256; v < 512; ++v) {
            const int k = v + 256;
            if (v < 0) {
                red[k] = green[k] = blue[k] = 0;
            } else if (v <= 255) {
                red[k] = (v & 0xF8) << 8;
                green[k] = (v & 0xFC) << 3;
                blue[k] = v >> 3;
            } else {
                red[k] = 0xF800;
                green[k] = 0x07E0;
                blue[k] = 0x001F;
            }
        }
    }
};

const Rgb565Tables& Tables()
{
    static const Rgb565Tables tables;
    return tables;
}

int ChromaSize(int size)
{
    return (size + 1) / 2;
}

} // namespace

CKvVideoColorZoom420To565::CKvVideoColorZoom420To565()
{
    Tables();
}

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
    const long long size = static_cast<long long>(m_iWidth) * m_iHeight * 5;
    if (size < 1 || size > kMaxBufferSize) {
        m_iBufferSize = 0;
        m_buffer.clear();
        return RV_ERROR_FAILURE;
    }
    if (size != m_iBufferSize) {
        m_iBufferSize = static_cast<int>(size);
        m_buffer.assign(m_iBufferSize, 0);
    }
    return RV_OK;
}

bool CKvVideoColorZoom420To565::Convert(const kvvideframe& in)
{
    if (m_buffer.empty() || !in.data[0] || !in.data[1] || !in.data[2]) {
        return false;
    }
    const Rgb565Tables& t = Tables();
    auto* out = reinterpret_cast<uint16_t*>(m_buffer.data());
    // Each 2 x 2 block shares one chroma pair (U and V rows share line size 1); an odd last row or column is a
    // partial block over the chroma sample it shares.
    for (int row = 0; row < m_iHeight; row += 2) {
        const uint8_t* u = in.data[1] + static_cast<ptrdiff_t>(row / 2) * in.linesize[1];
        const uint8_t* v = in.data[2] + static_cast<ptrdiff_t>(row / 2) * in.linesize[1];
        const int rows = row + 1 < m_iHeight ? 2 : 1;
        for (int col = 0; col < m_iWidth; col += 2) {
            const int cb = u[col / 2];
            const int cr = v[col / 2];
            const int red = 256 + t.redFromCr[cr];
            const int green = 256 - t.greenFromCb[cb] - t.greenFromCr[cr];
            const int blue = 256 + t.blueFromCb[cb];
            const int cols = col + 1 < m_iWidth ? 2 : 1;
            for (int dy = 0; dy < rows; ++dy) {
                const uint8_t* y = in.data[0] + static_cast<ptrdiff_t>(row + dy) * in.linesize[0] + col;
                uint16_t* o = out + static_cast<ptrdiff_t>(row + dy) * m_iWidth + col;
                for (int dx = 0; dx < cols; ++dx) {
                    o[dx] = static_cast<uint16_t>(t.red[red + y[dx]] + t.green[green + y[dx]] + t.blue[blue + y[dx]]);
                }
            }
        }
    }
    return true;
}

int CKvVideoColorZoom420To565::ConvertColorSpace(kvvideframe in, kvvideframe*& out)
{
    if (!out || !Convert(in)) {
        return RV_ERROR_FAILURE;
    }
    out->data[0] = m_buffer.data();
    out->linesize[0] = m_iWidth * 2;
    return RV_OK;
}

int CKvVideoColorZoom420To565::ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen)
{
    if (!Convert(in)) {
        return RV_ERROR_FAILURE;
    }
    pOut = m_buffer.data();
    dwOutLen = static_cast<DWORD>(m_iWidth) * m_iHeight * 2;
    return RV_OK;
}

int CKvVideoColorZoom420To565::ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen)
{
    const int chromaWidth = ChromaSize(m_iWidth);
    const size_t lumaSize = static_cast<size_t>(m_iWidth) * m_iHeight;
    const size_t chromaSize = static_cast<size_t>(chromaWidth) * ChromaSize(m_iHeight);
    if (!pIn || dwInLen < lumaSize + 2 * chromaSize) {
        return RV_ERROR_FAILURE;
    }
    kvvideframe frame = {{pIn, pIn + lumaSize, pIn + lumaSize + chromaSize, nullptr},
                         {m_iWidth, chromaWidth, chromaWidth, 0}};
    return ConvertColorSpace(frame, pOut, dwOutLen);
}

int CKvVideoColorZoom420To565::Swscale(kvvideframe /*in*/, kvvideframe*& /*out*/)
{
    return RV_ERROR_FAILURE;
}
