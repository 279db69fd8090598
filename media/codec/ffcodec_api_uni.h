// The H.264 encoder behind IUniVideoEnecoder: one x264 session over I420
// pictures, each output frame paired with the time stamp of the picture it
// came from. Made through CreateFFCodec_uni, released with DestoryFFCodec_uni.
#pragma once

#include "base/types.h"
#include "media/codec/kv_video_codec_param.h"

class CFFcodecApi_uni
{
public:
    // 0, or RV_ERROR_FAILURE when no session could be opened.
    virtual int Init(KvVideoCodecParam& param) = 0;
    virtual int ForceKey() = 0;
    // The frame type (VIDEO_FRAME_TYPE), 0 when no frame came out. pOut is
    // the encoder's own buffer, valid until the next call; dwTimeStamp goes in
    // as the picture's and comes out as that of the frame handed out.
    virtual int EncodeFrame(LPBYTE lpInData, DWORD dwInLen, int iWidth, int iHeight, LPBYTE& pOut,
                            DWORD& dwOutLen, DWORD& dwTimeStamp) = 0;
    // 0 with the AVC decoder configuration record (the encoder's own), else
    // RV_ERROR_FAILURE.
    virtual int GetAvgData(LPBYTE& pOut, DWORD& dwOutLen) = 0;

protected:
    ~CFFcodecApi_uni() = default;
};

CFFcodecApi_uni* CreateFFCodec_uni();
int DestoryFFCodec_uni(CFFcodecApi_uni* p);
