// x264 session owner: opens it from the codec parameters and keeps the time
// stamps of pictures x264 has taken but not yet returned (look-ahead and
// frame threads delay every frame). One thread at a time.
#pragma once

#include "media/codec/ffcodec_api_uni.h"
#include "media/codec/h264_context.h"

#include <deque>

class CFFcodec_uni final : public CFFcodecApi_uni
{
public:
    CFFcodec_uni();
    virtual ~CFFcodec_uni();
    CFFcodec_uni(const CFFcodec_uni&) = delete;
    CFFcodec_uni& operator=(const CFFcodec_uni&) = delete;

    int Init(KvVideoCodecParam& param) override;
    int ForceKey() override;
    int EncodeFrame(LPBYTE lpInData, DWORD dwInLen, int iWidth, int iHeight, LPBYTE& pOut, DWORD& dwOutLen,
                    DWORD& dwTimeStamp) override;
    int GetAvgData(LPBYTE& pOut, DWORD& dwOutLen) override;

private:
    H264_Context* m_pContext = nullptr;
    std::deque<DWORD> m_timeStamps;
};
