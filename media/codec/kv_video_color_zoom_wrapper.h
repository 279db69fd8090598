// The converter handed out by CreateColorSpaceZoom: Init picks the table
// converter for I420 to RGB565 at unchanged size and libswscale for anything
// else, and every other call goes to the one it made.
#pragma once

#include "media/codec/color_space_zoom.h"

class CKvVideoColorZoomWrapper : public IColorSpaceZoom
{
public:
    CKvVideoColorZoomWrapper() = default;
    virtual ~CKvVideoColorZoomWrapper();
    CKvVideoColorZoomWrapper(const CKvVideoColorZoomWrapper&) = delete;
    CKvVideoColorZoomWrapper& operator=(const CKvVideoColorZoomWrapper&) = delete;

    int Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt eInFormat, int iDstWidth, int iDstHeight,
             KVPixFmt eOutFormat, BOOL bFlip, BOOL bReserved) override;
    void CleanBuffer() override;
    int ConvertColorSpace(kvvideframe in, kvvideframe*& out) override;
    int ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen) override;
    int ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen) override;
    int Swscale(kvvideframe in, kvvideframe*& out) override;

private:
    void DestroyInner();

    IColorSpaceZoom* m_pColorSpace = nullptr;
    bool m_bSwscale = false;
};
