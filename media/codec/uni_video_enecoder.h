// H.264 encoder of the speaker's publisher, made through
// CreateUniH264Enecode and released with DestroyUniH264Enecode. Pictures in
// any KVPixFmt go in; frames come out in FLV form (NAL units behind 4-byte
// lengths) with their VIDEO_FRAME_TYPE, and the AVC decoder configuration
// record is handed out for the sequence header. One thread at a time.
#pragma once

#include "base/export.h"
#include "base/types.h"

class IUniVideoEnecoder
{
public:
    virtual ~IUniVideoEnecoder() = default;
    // 0; RV_ERROR_INVALID_ARG for a size that gives no positive buffer size;
    // RV_ERROR_FAILURE when no inner encoder can be made or it opens no
    // session (a side shorter than 2 pixels, a size x264 refuses). Odd sizes
    // are coded without the last column or row. A quantiser of 20 flips
    // converted pictures upside down.
    virtual int Init(int iWidth, int iHeight, int iFrameRate, int iInColorFormat, int iQP) = 0;
    // The next picture becomes an IDR frame; always 0.
    virtual int ForceKey() = 0;
    // The frame type, 0 when no frame came out (x264's delay, a refused
    // picture). pOut is the encoder's own buffer, valid until the next call;
    // dwTimeStamp goes in as the picture's and comes out as that of the frame
    // handed out. A null picture leaves the outputs untouched.
    virtual int EncodeFrame(LPBYTE lpInData, DWORD dwInLen, int iWidth, int iHeight, LPBYTE& pOut, DWORD& dwOutLen,
                            DWORD& dwTimeStamp) = 0;
    // Sets pOut/dwOutLen to the configuration record (the encoder's own) once
    // it is complete; always 0.
    virtual int GetAvgData(LPBYTE& pOut, DWORD& dwOutLen) = 0;
};

STROVIK_EXTERN_C IUniVideoEnecoder* CreateUniH264Enecode();
// -1 for null, else 0.
STROVIK_EXTERN_C int DestroyUniH264Enecode(IUniVideoEnecoder* p);
