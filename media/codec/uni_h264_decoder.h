// The players' H.264 decoder: keeps the configuration record, remakes the
// inner decoder when the record changes, and converts its I420 pictures to
// the format of the video codec type, straight from the decoder's planes.
// One thread at a time.
#pragma once

#include "media/codec/color_space_zoom.h"
#include "media/codec/h264_decoder.h"
#include "media/codec/uni_video_decoder.h"

#include <vector>

class CUniH264Decoder final : public IUniVideoDecoder
{
public:
    explicit CUniH264Decoder(int video_codec_type);
    ~CUniH264Decoder() override;
    CUniH264Decoder(const CUniH264Decoder&) = delete;
    CUniH264Decoder& operator=(const CUniH264Decoder&) = delete;

    int SetAVG(const LPBYTE pAvgData, DWORD dwLen, int& iWidth, int& iHeight) override;
    int DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen, int& iWidth,
                    int& iHeight) override;
    int FlushFrame(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight) override;
    int DecodePlanes(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, kvvideframe& picture, int& iWidth,
                     int& iHeight) override;

private:
    // Converts the decoder's planes straight to the output format; packed
    // I420 when no converter is wanted or the conversion fails.
    int Output(int rv, const kvvideframe& picture, LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight);
    // Makes the converter for the current picture size, unless the codec
    // type wants I420 or one for this size exists; a failed Init leaves none.
    void PrepareConverter();
    void DestroyConverter();

    int m_iVideoCodecType;
    IH264Decoder* m_pDecoder = nullptr;
    IColorSpaceZoom* m_pColorSpace = nullptr;
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::vector<BYTE> m_avcRecord;
    int m_iConvertWidth = 0;
    int m_iConvertHeight = 0;
};
