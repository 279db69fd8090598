// H.264 decoding over libavcodec. Init takes the stream's AVC decoder
// configuration record and keeps its SPS and PPS in start-code form; each
// key frame is sent with them in front, so streams without in-band
// parameter sets decode. Pictures come out as packed I420 (output formats 12
// and 16) or through a colour converter. One thread at a time.
#pragma once

#include "base/export.h"
#include "base/types.h"
#include "media/codec/color_space_zoom.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class IH264Decoder
{
public:
    virtual int Init(unsigned char* pAvgData, DWORD dwLen, KVPixFmt eOutFormat, BOOL bFlip) = 0;
    virtual int GetVideoSize(WORD& wWidth, WORD& wHeight) = 0;
    virtual int DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen) = 0;
    // pIn is one access unit in FLV form. The picture stays valid until the
    // next DecodeFrame, Init or destruction.
    virtual int DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen, int& iWidth,
                            int& iHeight, int& iStride) = 0;
    // As DecodeFrame, but the picture is the decoder's own I420 planes, not
    // a packed copy; they stay valid until the next call, Init or destruction.
    virtual int DecodePlanes(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, kvvideframe& picture, int& iWidth,
                             int& iHeight) = 0;
    // End of stream: the next picture the decoder still holds back (for
    // reordering), as planes; RV_ERROR_FAILURE once none is left, and the
    // decoder then takes a new stream from its next key frame.
    virtual int FlushPlanes(kvvideframe& picture, int& iWidth, int& iHeight) = 0;
    // The picture last handed out as planes, packed as I420 like DecodeFrame's.
    virtual int PackPicture(LPBYTE& pOut, DWORD& dwOutLen) = 0;

protected:
    ~IH264Decoder() = default;
};

class CH264Decoder final : public IH264Decoder
{
public:
    CH264Decoder() = default;
    virtual ~CH264Decoder();
    CH264Decoder(const CH264Decoder&) = delete;
    CH264Decoder& operator=(const CH264Decoder&) = delete;

    // 0; RV_ERROR_FAILURE for a missing or unusable record (parameter sets
    // that do not fit the store); RV_ERROR_OUT_OF_MEMORY when the decoder
    // cannot be opened.
    int Init(unsigned char* pAvgData, DWORD dwLen, KVPixFmt eOutFormat, BOOL bFlip) override;
    // The converter's size once pictures have been converted, else the
    // SPS's size in whole macroblocks; RV_ERROR_NOT_INITIALIZED without a record.
    int GetVideoSize(WORD& wWidth, WORD& wHeight) override;
    int DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen) override;
    int DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen, int& iWidth,
                    int& iHeight, int& iStride) override;
    int DecodePlanes(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, kvvideframe& picture, int& iWidth,
                     int& iHeight) override;
    int FlushPlanes(kvvideframe& picture, int& iWidth, int& iHeight) override;
    int PackPicture(LPBYTE& pOut, DWORD& dwOutLen) override;

private:
    static constexpr DWORD kAvcStoreSize = 100;

    void FreeCodec();
    bool SetAvcData(const unsigned char* pAvgData, DWORD dwLen);
    // Decodes one access unit into m_pFrame: 0 with a picture, RV_ERROR_FAILURE without.
    int Decode(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame);
    // Sends the prepared packet and takes the picture it completes, if any.
    int SendAndReceive(DWORD dwPacketLen, bool& bPicture);
    // m_pFrame as planes and size.
    void Planes(kvvideframe& picture, int& iWidth, int& iHeight) const;
    int CopyI420(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight, int& iStride);
    int ConvertPicture(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight, int& iStride);
    // Makes the converter for m_iOriWidth x m_iOriHeight, widened to whole macroblocks.
    void ReInitCovert();

    AVCodecContext* m_pCodecContext = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    IColorSpaceZoom* m_ColorSpaceConvert = nullptr;
    WORD m_wVideoWidth = 0;
    WORD m_wVideoHeight = 0;
    int m_eOutFormat = -1;
    unsigned int m_dwH264BufferSize = 0;
    uint8_t* m_lph264Buffer = nullptr;
    // "00 00 00 01" SPS "00 00 00 01" PPS "00 00 00 01", put in front of key frames.
    unsigned char m_avcData[kAvcStoreSize] = {};
    DWORD m_dwAvcLen = 0;
    BOOL m_bFlip = FALSE;
    // The end of stream was sent; pictures are drained.
    bool m_bDraining = false;
    int m_iOriWidth = 0;
    int m_iOriHeight = 0;
    uint8_t* m_pOutBuffer = nullptr;
    unsigned int m_dwOutBufferSize = 0;
};

STROVIK_EXTERN_C IH264Decoder* CreateH264DeCodec();
STROVIK_EXTERN_C int DestoryH264DeCodec(IH264Decoder* p);
