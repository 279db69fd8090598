// I420 to RGB565 (little-endian 16-bit words) at unchanged size, with the
// full-range BT.601 (JPEG) matrix, in one vectorised pass. Init and flip
// arguments other than the source size are ignored.
#pragma once

#include "media/codec/color_space_zoom.h"

#include <cstdint>
#include <vector>

class CKvVideoColorZoom420To565 final : public IColorSpaceZoom
{
public:
    CKvVideoColorZoom420To565() = default;
    ~CKvVideoColorZoom420To565();
    CKvVideoColorZoom420To565(const CKvVideoColorZoom420To565&) = delete;
    CKvVideoColorZoom420To565& operator=(const CKvVideoColorZoom420To565&) = delete;

    int Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt eInFormat, int iDstWidth, int iDstHeight,
             KVPixFmt eOutFormat, BOOL bFlip, BOOL bReserved) override;
    void CleanBuffer() override {}
    int ConvertColorSpace(kvvideframe in, kvvideframe*& out) override;
    int ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen) override;
    int ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen) override;
    int Swscale(kvvideframe in, kvvideframe*& out) override;

private:
    // Fills the output buffer from three planes; false before a good Init.
    bool Convert(const kvvideframe& in);

    // Sized in bytes by m_iBufferSize; the picture is its first w x h words.
    std::vector<uint16_t> m_buffer;
    // The chroma terms of one row of blocks.
    std::vector<int16_t> m_terms;
    int m_iBufferSize = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
};
