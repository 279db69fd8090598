// Video decoder interface of the players, made through CreateUniH264Decode
// and released with DestroyUniH264Decode.
#pragma once

#include "base/export.h"
#include "base/types.h"
#include "media/codec/color_space_zoom.h"

class IUniVideoDecoder
{
public:
    virtual ~IUniVideoDecoder() = default;
    // Takes the stream's AVC decoder configuration record; always 0. The size
    // read from it is written to iWidth and iHeight (the old size when the
    // record is unusable; untouched when it equals the current one).
    virtual int SetAVG(const LPBYTE pAvgData, DWORD dwLen, int& iWidth, int& iHeight) = 0;
    // Decodes one access unit in FLV form (NAL units behind 4-byte lengths).
    // 0 with a picture in the decoder's own buffer (valid until the next
    // DecodeFrame, SetAVG or destruction); RV_ERROR_FAILURE when none came
    // out; -1 before SetAVG or without data.
    virtual int DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen, int& iWidth,
                            int& iHeight) = 0;
    // End of stream (or before a seek): hands out, one per call, the
    // pictures the decoder still holds back for reordering, as DecodeFrame
    // does; RV_ERROR_FAILURE once none is left, after which the decoder
    // takes a new stream from its next key frame. -1 before SetAVG.
    virtual int FlushFrame(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight) = 0;
    // As DecodeFrame, but the picture is the decoder's own I420 planes,
    // neither packed nor converted, whatever the codec type: they stay valid
    // until the next call, SetAVG or destruction, so a caller that keeps the
    // picture copies it (AppendPackedI420).
    virtual int DecodePlanes(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, kvvideframe& picture, int& iWidth,
                             int& iHeight) = 0;
};

// True when the codec type's pictures are I420, the decoder's own layout.
bool UniVideoPicturesAreI420(int video_codec_type);

// video_codec_type picks the picture format: 0 RGB24, 1 RGB565, 2 RGBA bottom
// row first, 4 YUYV, 5 NV12, anything else I420.
STROVIK_EXTERN_C IUniVideoDecoder* CreateUniH264Decode(int video_codec_type);
STROVIK_EXTERN_C int DestroyUniH264Decode(IUniVideoDecoder* p);
