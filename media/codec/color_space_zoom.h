// Pixel format codes, the picture-by-pointers record and the colour
// converter interface, made through CreateColorSpaceZoom and released with
// DestoryColorSpaceZoom.
#pragma once

#include "base/export.h"
#include "base/types.h"

enum KVPixFmt
{
    KV_PIX_FMT_BGR24 = 0,
    KV_PIX_FMT_RGBA = 1,
    KV_PIX_FMT_BGRA = 2,
    KV_PIX_FMT_RGB565 = 3,
    KV_PIX_FMT_BGR555 = 4,
    KV_PIX_FMT_YUYV422 = 6,
    KV_PIX_FMT_UYVY422 = 10,
    KV_PIX_FMT_YUV411P = 11,
    KV_PIX_FMT_I420 = 12,
    KV_PIX_FMT_YV12 = 16, // the converters treat it exactly as I420
    KV_PIX_FMT_NV21 = 21,
    KV_PIX_FMT_NV12 = 22,
    KV_PIX_FMT_RGB24 = 23,
};

// One picture by pointers: planes Y, U, V and an unused fourth (packed
// formats use plane 0 only), and the bytes from one row to the next of each;
// a negative line size walks the plane upwards.
struct kvvideframe
{
    unsigned char* data[4];
    int linesize[4];
};

// Output memory (buffers and the plane pointers put into `out`) belongs to the
// converter and stays valid until the next conversion, Init or destruction.
// Every call returns 0 or RV_ERROR_FAILURE.
class IColorSpaceZoom
{
public:
    // bReserved is not used.
    virtual int Init(WORD wSrcWidth, WORD wSrcHeight, KVPixFmt eInFormat, int iDstWidth, int iDstHeight,
                     KVPixFmt eOutFormat, BOOL bFlip, BOOL bReserved) = 0;
    virtual void CleanBuffer() = 0;
    // Frame in; `out` (the caller's record) receives the output planes.
    virtual int ConvertColorSpace(kvvideframe in, kvvideframe*& out) = 0;
    // Frame in, packed picture out.
    virtual int ConvertColorSpace(kvvideframe in, LPBYTE& pOut, DWORD& dwOutLen) = 0;
    // Packed picture in and out.
    virtual int ConvertColorSpace(LPBYTE pIn, DWORD dwInLen, LPBYTE& pOut, DWORD& dwOutLen) = 0;
    // The frame-in, frame-out conversion where the converter supports it.
    virtual int Swscale(kvvideframe in, kvvideframe*& out) = 0;

protected:
    ~IColorSpaceZoom() = default;
};

STROVIK_EXTERN_C IColorSpaceZoom* CreateColorSpaceZoom();
STROVIK_EXTERN_C int DestoryColorSpaceZoom(IColorSpaceZoom* p);
