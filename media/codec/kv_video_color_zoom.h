// Colour conversion and scaling over libswscale (bicubic), between any pair of
// the KVPixFmt codes it accepts, optionally reading the source bottom row
// first. Buffers are sized once per Init and reused for every picture.
#pragma once

#include "media/codec/color_space_zoom.h"

#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

class CKvVideoColorZoom : public IColorSpaceZoom
{
public:
    CKvVideoColorZoom() = default;
    virtual ~CKvVideoColorZoom();
    CKvVideoColorZoom(const CKvVideoColorZoom&) = delete;
    CKvVideoColorZoom& operator=(const CKvVideoColorZoom&) = delete;

    int Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt eInFormat, int iDstWidth, int iDstHeight,
             KVPixFmt eOutFormat, BOOL bFlip, BOOL bReserved) override;
    void CleanBuffer() override {}
    int ConvertColorSpace(kvvideframe in, kvvideframe*& out) override;
    int ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen) override;
    int ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen) override;
    int Swscale(kvvideframe in, kvvideframe*& out) override;

private:
    // Runs libswscale over the whole source into the output picture; returns its row count.
    int Scale(kvvideframe in);
    // Points the output picture at m_lpDstBuffer, or at an aligned picture of its own
    // when the packed rows do not suit libswscale's writers; false when none can be made.
    bool LayOutputPicture();
    // Runs Scale and leaves the picture packed in m_lpDstBuffer.
    int ScaleToBuffer(kvvideframe in);

    SwsContext* m_pSwscale = nullptr;
    AVPixelFormat m_dstPixelFormat = AV_PIX_FMT_NONE;
    AVPixelFormat m_srcPixelFormat = AV_PIX_FMT_NONE;
    WORD m_wSrcWidth = 0;
    WORD m_wSrcHeight = 0;
    WORD m_wDstWidth = 0;
    WORD m_wDstHeight = 0;
    BYTE* m_lpDstBuffer = nullptr; // the packed output picture
    DWORD m_dwDstSize = 0;
    // Where libswscale writes: into m_lpDstBuffer, or into m_pAlignedPicture,
    // which is packed into m_lpDstBuffer after each conversion.
    BYTE* m_dstData[4] = {};
    int m_dstLinesize[4] = {};
    BYTE* m_pAlignedPicture = nullptr;
    BOOL m_bFlip = FALSE;
    // Source rows of the second and third planes, for reading them bottom up.
    int m_iSrcChromaHeight = 0;
    // Padded private copy of packed input for formats whose libswscale readers
    // may look a few bytes past the last pixel; empty when not needed.
    std::vector<BYTE> m_lpSrcBuffer;
};
