// One x264 session and the conversion of its output into FLV form: each
// frame's NAL units behind 4-byte big-endian lengths, and the AVC decoder
// configuration record (ISO/IEC 14496-15) built from the SPS and PPS:
//
//   record = version:8(1) profile:8 compatibility:8 level:8 0xFF 0xE1
//            sps-length:16 sps 0x01 pps-length:16 pps
//
// The parameters are fixed here from the picture size; the caller passes
// packed I420 pictures, which lose their last column or row when the width
// or the height is odd (4:2:0 is coded at even sizes). One thread at a time
// (x264 runs worker threads of its own inside each encode call).
#pragma once

#include "base/types.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <x264.h>
}

// The kind of an encoder output.
enum VIDEO_FRAME_TYPE
{
    VIDEO_FRAME_PARAMETER_SET = 0,
    VIDEO_FRAME_IDR = 1,
    VIDEO_FRAME_OTHER = 3,
};

struct H264_Context
{
    static constexpr int kRecordSize = 100;

    BYTE m_record[kRecordSize] = {};
    uint32_t m_dwRecordLen = 0;
    BYTE cSPSPPSFLAG = 0; // 1 once the SPS is in the record, 3 once the PPS followed
    std::vector<BYTE> m_frame; // frame being gathered; its size is the capacity
    uint32_t m_dwFrameLen = 0;
    bool m_bNewFrame = false; // the next slice starts a new frame
    int m_iWidth = 0;  // of the pictures given; the coded size is even
    int m_iHeight = 0;
    x264_param_t m_x264Param = {};
    x264_t* m_pEncoder = nullptr;
    x264_picture_t m_picture = {};
};

// Only the size takes effect; the bit rate is logged. Null for a side
// shorter than 2 pixels, or when x264 cannot be opened or gives no headers.
H264_Context* H264_Open_uni(int iWidth, int iHeight, int iKeyInterval, int iMaxBitRate, int iQP);
// Encodes one packed I420 picture of at least PackedI420Size bytes (shorter
// ones are refused). *ppOut/*pOutLen receive the context's frame buffer
// when a frame came out, else stay untouched. The frame type, 0 for none.
int H264_EncodeFrame_uni(H264_Context* pContext, BYTE* pIn, DWORD dwInLen, BYTE** ppOut, DWORD* pOutLen);
// Takes one NAL unit in start-code form into the frame or the record; see
// the definition for the result.
int H264_write_nalu_flv_uni(H264_Context* pContext, int* pFrameType, BYTE* pNal, int iNalLen);
// True, with the record, once it holds both parameter sets.
bool H264_GetAvgData_uni(H264_Context* pContext, BYTE** ppData, DWORD* pLen);
// The next picture is encoded as an IDR frame.
void H264_ForceKey_uni(H264_Context* pContext);
// Closes the session and frees the context; null is ignored.
void H264_Close_uni(H264_Context* pContext);

// Writers into a buffer at a position they advance; the caller checks room.
void PutChar_uni(BYTE* pBuffer, int& iPos, BYTE value);
void PutUI16_uni(BYTE* pBuffer, int& iPos, WORD value);
void PutData_uni(BYTE* pBuffer, int& iPos, const BYTE* pData, int iLen);
