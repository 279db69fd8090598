// Brings pictures of any KVPixFmt to I420 for the x264 encoder: I420 goes
// in as it is, YV12 has its chroma planes swapped into a kept buffer, and
// every other format passes through a colour converter. One thread at a time.
#pragma once

#include "media/codec/color_space_zoom.h"
#include "media/codec/ffcodec_api_uni.h"
#include "media/codec/kv_video_codec_param.h"
#include "media/codec/uni_video_enecoder.h"

#include <vector>

class CKvVideoCodec_uni final : public IUniVideoEnecoder
{
public:
    CKvVideoCodec_uni() = default;
    ~CKvVideoCodec_uni() override;
    CKvVideoCodec_uni(const CKvVideoCodec_uni&) = delete;
    CKvVideoCodec_uni& operator=(const CKvVideoCodec_uni&) = delete;

    int Init(int iWidth, int iHeight, int iFrameRate, int iInColorFormat, int iQP) override;
    int ForceKey() override;
    int EncodeFrame(LPBYTE lpInData, DWORD dwInLen, int iWidth, int iHeight, LPBYTE& pOut, DWORD& dwOutLen,
                    DWORD& dwTimeStamp) override;
    int GetAvgData(LPBYTE& pOut, DWORD& dwOutLen) override;

private:
    // The I420 picture for the encoder; false when the input cannot give one.
    bool ToI420(LPBYTE lpInData, DWORD dwInLen, LPBYTE& pPicture, DWORD& dwPictureLen);
    bool SwapChromaPlanes(LPBYTE lpInData, DWORD dwInLen);
    void DestroyConverter();

    KvVideoCodecParam m_codec_param;
    int m_iWidth = 0;
    int m_iHeight = 0;
    CFFcodecApi_uni* m_pffcodec = nullptr;
    IColorSpaceZoom* m_pColorSpaceZoom = nullptr;
    std::vector<BYTE> m_reorder;
};
