/*
 * Runs an x264 session and repackages its output for FLV: slices become length-prefixed units in
 * one frame buffer, and the SPS and PPS become the AVC decoder configuration record. Both kinds
 * pass through H264_write_nalu_flv_uni, which sorts units by type. Opening the session builds the
 * record once, since x264 is told not to repeat the headers in the stream. The context holds the
 * encoder, the reused input picture, the frame buffer and the record, so pointers handed out lead
 * into it and end with it.
 */
#include "media/codec/h264_context.h"

#include "base/log_wrapper.h"
#include "media/codec/i420_packing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFrameRate = 20;
constexpr int kLookahead = 8;
constexpr float kCrfQuality = 24.0f;
constexpr int kMaxKeyInterval = 200;
constexpr int kTimeBaseDen = 1000;
constexpr int kLevelIdc = 41;
constexpr uint32_t kMaxFrameLen = 2097152;
constexpr uint32_t kFrameHeadroom = 5000;
constexpr int kLengthLen = 4;
// Compared with the whole unit, start code included.
constexpr int kMaxPpsUnitLen = 100;
// record bytes besides the SPS: version, profile, compatibility, level,
// length size, SPS count, SPS length
constexpr int kRecordSpsOverhead = 8;
constexpr int kRecordPpsOverhead = 3; // PPS count, PPS length

enum
{
    kNalSlice = 1,
    kNalIdr = 5,
    kNalSps = 7,
    kNalPps = 8,
};

// Progress of the record: the SPS must come first, and only the second state makes the record
// available.
enum
{
    kSpsSet = 1,
    kSpsPpsSet = 3,
};

// Bit rate (kbit/s, 0 for none) and look-ahead by picture size; the first
// matching row counts.
void ChooseRate(int w, int h, int& iBitRate, int& iLookahead)
{
    iLookahead = kLookahead;
    if (w >= 1920) {
        iBitRate = 1000;
    } else if (w >= 1280) {
        iBitRate = 500;
        iLookahead = 10;
    } else if (w >= 641) {
        iBitRate = 400;
        iLookahead = 10;
    } else if (w == 320) {
        iBitRate = 150;
    } else if (w == 352) {
        iBitRate = 200;
    } else if (w == 176) {
        iBitRate = 70;
    } else if (w == 640) {
        // Tested ahead of the 480 row, so 640x480 gets 245 and not 550.
        iBitRate = 245;
    } else if (w == 480 || h == 480) {
        iBitRate = 550;
    } else {
        // A rate of 0 leaves x264's rate cap off, and the constant quality alone decides the size.
        iBitRate = 0;
    }
}

// x264's own messages go to our log instead of standard error.
void LogX264(void*, int iLevel, const char* pFormat, va_list args)
{
    char line[512];
    vsnprintf(line, sizeof(line), pFormat, args);
    // Cuts at the first newline; without one, strcspn gives the string's length and the write only
    // repeats the terminator.
    line[strcspn(line, "\n")] = '\0';
    if (iLevel <= X264_LOG_ERROR) {
        RV_LOG_ERROR("x264: " << line);
    } else {
        RV_LOG_WARN("x264: " << line);
    }
}

void BuildParam(x264_param_t& p, int iWidth, int iHeight)
{
    x264_param_default(&p);
    // The preset overwrites many fields, look-ahead among them, so the settings below must come
    // after it.
    x264_param_default_preset(&p, "fast", nullptr);
    p.i_width = iWidth;
    p.i_height = iHeight;
    p.i_fps_num = kFrameRate;
    p.i_fps_den = 1;
    p.rc.i_lookahead = kLookahead;
    RV_LOG_INFO("m_x264Param.i_keyint_min " << p.i_keyint_min << " m_x264Param.i_keyint_max " << p.i_keyint_max);

    int bitRate = 0;
    // Also replaces the look-ahead set above, for example by 10 at 1280x720.
    ChooseRate(iWidth, iHeight, bitRate, p.rc.i_lookahead);
    // Without B-frames the frames come out in input order, which CFFcodec_uni needs to match its
    // time stamps.
    p.i_bframe = 0;
    p.i_bframe_adaptive = X264_B_ADAPT_NONE;
    p.rc.i_rc_method = X264_RC_CRF;
    p.rc.f_rf_constant = kCrfQuality;
    // In constant-quality mode the two VBV values are what limits the rate. A buffer as large as
    // the rate allows one second's worth of bits, such as 500 kbit at 500 kbit/s.
    p.rc.i_bitrate = bitRate;
    p.rc.i_vbv_max_bitrate = bitRate;
    p.rc.i_vbv_buffer_size = bitRate;
    // Makes x264 time the pictures by the fixed frame rate, so i_pts can be a plain picture
    // counter.
    p.b_vfr_input = 0;
    p.vui.b_fullrange = 1;
    p.vui.i_colorprim = 1;  // BT.709
    p.vui.i_transfer = 13;  // IEC 61966-2-1
    p.vui.i_colmatrix = 1;  // BT.709
    p.i_keyint_max = kMaxKeyInterval;
    p.i_fps_num = kFrameRate;
    p.i_fps_den = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = kTimeBaseDen;
    p.i_level_idc = kLevelIdc;
    p.i_csp = X264_CSP_I420;
    // Keeps the SPS and PPS out of the frames; they come from x264_encoder_headers when the
    // session opens.
    p.b_repeat_headers = 0;
    // Lets x264 trade repeatable output for speed, so equal input may give different bytes.
    p.b_deterministic = 0;
    p.i_log_level = X264_LOG_WARNING;
    p.pf_log = LogX264;
    // Comes last because it adjusts the settings already chosen to what the profile allows.
    x264_param_apply_profile(&p, "high");
}

// 4 for 00 00 00 01, 3 for 00 00 01, 0 when the unit has no start code.
int StartCodeLen(const BYTE* p, int iLen)
{
    if (iLen >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
        return 4;
    }
    if (iLen >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
        return 3;
    }
    return 0;
}

uint32_t AppendSlice(H264_Context& ctx, const BYTE* pPayload, uint32_t dwPayloadLen)
{
    // A payload of 1000 bytes takes 1004, beginning with the length 00 00 03 E8.
    const uint32_t unitLen = kLengthLen + dwPayloadLen;
    // Starts again at offset 0 for the first slice after a finished frame, or when the frame would
    // pass the limit.
    if (ctx.m_bNewFrame || ctx.m_dwFrameLen + unitLen > kMaxFrameLen) {
        ctx.m_dwFrameLen = 0;
    }
    // Resizing keeps the slices already stored but may move them, so the write address is computed
    // afterwards. The headroom spares a resize for each slightly larger frame.
    if (ctx.m_frame.size() < ctx.m_dwFrameLen + unitLen) {
        ctx.m_frame.resize(ctx.m_dwFrameLen + unitLen + kFrameHeadroom);
    }
    BYTE* out = ctx.m_frame.data() + ctx.m_dwFrameLen;
    out[0] = static_cast<BYTE>(dwPayloadLen >> 24);
    out[1] = static_cast<BYTE>(dwPayloadLen >> 16);
    out[2] = static_cast<BYTE>(dwPayloadLen >> 8);
    out[3] = static_cast<BYTE>(dwPayloadLen);
    memcpy(out + kLengthLen, pPayload, dwPayloadLen);
    ctx.m_dwFrameLen += unitLen;
    ctx.m_bNewFrame = false;
    return ctx.m_dwFrameLen;
}

} // namespace

void PutChar_uni(BYTE* pBuffer, int& iPos, BYTE value)
{
    pBuffer[iPos++] = value;
}

void PutUI16_uni(BYTE* pBuffer, int& iPos, WORD value)
{
    PutChar_uni(pBuffer, iPos, static_cast<BYTE>(value >> 8));
    PutChar_uni(pBuffer, iPos, static_cast<BYTE>(value));
}

// Like the other two Put helpers, this does not check for room; H264_write_nalu_flv_uni does so
// before it calls them.
void PutData_uni(BYTE* pBuffer, int& iPos, const BYTE* pData, int iLen)
{
    memcpy(pBuffer + iPos, pData, iLen);
    iPos += iLen;
}

// Returns a context the caller must close, or null with everything released. The bit rate argument
// is only logged; the rate follows from the picture size.
H264_Context* H264_Open_uni(int iWidth, int iHeight, int /*iKeyInterval*/, int iMaxBitRate, int /*iQP*/)
{
    RV_LOG_INFO("H264_Open, WIDTH=" << iWidth << ", height=" << iHeight << ",iMaxBitRate=" << iMaxBitRate);
    // x264 codes 4:2:0 only at even sizes (and would leak its copy of the
    // parameters refusing others): an odd picture loses its last column or row.
    const int codedWidth = CodedSpan(iWidth);
    const int codedHeight = CodedSpan(iHeight);
    if (codedWidth == 0 || codedHeight == 0) {
        RV_LOG_ERROR("H264_Open, unusable picture size");
        return nullptr;
    }
    auto* ctx = new H264_Context;
    // The full size is kept because the input planes are laid out by it, while x264 gets the even,
    // coded size.
    ctx->m_iWidth = iWidth;
    ctx->m_iHeight = iHeight;
    BuildParam(ctx->m_x264Param, codedWidth, codedHeight);
    ctx->m_pEncoder = x264_encoder_open(&ctx->m_x264Param);
    if (!ctx->m_pEncoder) {
        RV_LOG_ERROR("H264_Open, x264_encoder_open failed");
        delete ctx;
        return nullptr;
    }
    x264_picture_init(&ctx->m_picture);
    ctx->m_picture.i_type = X264_TYPE_AUTO;
    ctx->m_picture.i_qpplus1 = 0;
    ctx->m_picture.i_pts = 0;
    ctx->m_picture.img.i_csp = X264_CSP_I420;
    ctx->m_picture.img.i_plane = 3;

    x264_nal_t* nals = nullptr;
    int count = 0;
    // x264 returns the SPS, the PPS and then an SEI unit. The first two are written in that order,
    // as a PPS is accepted only after an SPS.
    if (x264_encoder_headers(ctx->m_pEncoder, &nals, &count) < 0 || count < 2) {
        RV_LOG_ERROR("H264_Open, x264_encoder_headers failed");
        H264_Close_uni(ctx);
        return nullptr;
    }
    int frameType = 0;
    for (int i = 0; i < 2; ++i) {
        H264_write_nalu_flv_uni(ctx, &frameType, nals[i].p_payload, nals[i].i_payload);
    }
    return ctx;
}

int H264_EncodeFrame_uni(H264_Context* pContext, BYTE* pIn, DWORD dwInLen, BYTE** ppOut, DWORD* pOutLen)
{
    if (!pContext || !pContext->m_pEncoder) {
        return 0;
    }
    // Checked before x264 reads through the plane pointers. Returning here leaves i_pts and a
    // pending key frame request untouched.
    if (!pIn || dwInLen < PackedI420Size(pContext->m_iWidth, pContext->m_iHeight)) {
        RV_LOG_ERROR("H264_EncodeFrame, short picture dwInLen=" << dwInLen);
        return 0;
    }
    // x264 reads its coded size from the planes: the rows' ends past it stay unread.
    const kvvideframe planes = PackedI420Planes(pIn, pContext->m_iWidth, pContext->m_iHeight);
    x264_picture_t& picture = pContext->m_picture;
    for (int i = 0; i < 3; ++i) {
        picture.img.plane[i] = planes.data[i];
        picture.img.i_stride[i] = planes.linesize[i];
    }

    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t output;
    const int size = x264_encoder_encode(pContext->m_pEncoder, &nals, &count, &picture, &output);
    // CFFcodec_uni::EncodeFrame compares this counter before and after the call to learn whether
    // to queue a time stamp.
    ++picture.i_pts;

    int frameType = 0;
    if (size < 0) {
        RV_LOG_ERROR("H264_EncodeFrame, x264_encoder_encode failed");
    } else if (size == 0) {
        RV_LOG_INFO("first frame"); // x264 still filling its look-ahead
    } else {
        // The output pointer is set only after the loop, because appending a slice may move the
        // buffer.
        pContext->m_dwFrameLen = 0;
        for (int i = 0; i < count; ++i) {
            H264_write_nalu_flv_uni(pContext, &frameType, nals[i].p_payload, nals[i].i_payload);
        }
        *ppOut = pContext->m_frame.data();
        *pOutLen = pContext->m_dwFrameLen;
        pContext->m_bNewFrame = true;
    }
    // A key frame request covers one picture. x264 has taken the type along with the picture, so
    // the reset is right even if no frame has come out yet.
    if (picture.i_type == X264_TYPE_IDR) {
        picture.i_type = X264_TYPE_AUTO;
    }
    return frameType;
}

// Slices are appended to the frame and the frame's length is returned; an
// SPS restarts the record (0); a PPS that fits completes it (the record's
// length); any other unit drops the frame gathered so far (0).
int H264_write_nalu_flv_uni(H264_Context* pContext, int* pFrameType, BYTE* pNal, int iNalLen)
{
    const int startCode = StartCodeLen(pNal, iNalLen);
    if (!pContext || startCode == 0 || iNalLen <= startCode) {
        return 0;
    }
    const BYTE* payload = pNal + startCode;
    const int payloadLen = iNalLen - startCode;
    // The low five bits of the first byte are the unit type: 0x65 gives 5, 0x67 gives 7 and 0x68
    // gives 8.
    switch (payload[0] & 0x1F) {
    case kNalSlice:
    case kNalIdr:
        *pFrameType = (payload[0] & 0x1F) == kNalIdr ? VIDEO_FRAME_IDR : VIDEO_FRAME_OTHER;
        return static_cast<int>(AppendSlice(*pContext, payload, payloadLen));
    case kNalSps: {
        // The PPS must fit behind it as well; refuse an SPS that leaves no room.
        if (payloadLen < 4 || kRecordSpsOverhead + payloadLen + kRecordPpsOverhead > H264_Context::kRecordSize) {
            return 0;
        }
        int pos = 0;
        PutChar_uni(pContext->m_record, pos, 1);
        // Profile, compatibility and level directly follow the SPS's NAL header byte.
        PutData_uni(pContext->m_record, pos, payload + 1, 3);
        // Six reserved ones and the length size minus one, 3, which matches the 4-byte lengths
        // AppendSlice writes. The 0xE1 after it is three reserved ones and an SPS count of 1.
        PutChar_uni(pContext->m_record, pos, 0xFF);
        PutChar_uni(pContext->m_record, pos, 0xE1);
        PutUI16_uni(pContext->m_record, pos, static_cast<WORD>(payloadLen));
        PutData_uni(pContext->m_record, pos, payload, payloadLen);
        pContext->m_dwRecordLen = pos;
        pContext->cSPSPPSFLAG = kSpsSet;
        *pFrameType = VIDEO_FRAME_PARAMETER_SET;
        return 0;
    }
    case kNalPps: {
        // The PPS goes right behind the SPS: an SPS of 25 bytes ends at 33, and a PPS of 4 then
        // brings the record to 33 + 3 + 4 = 40 bytes.
        const int pos0 = static_cast<int>(pContext->m_dwRecordLen);
        // The state test also turns away a second PPS, since the first has already moved the state
        // on.
        if (iNalLen > kMaxPpsUnitLen || pContext->cSPSPPSFLAG != kSpsSet ||
            pos0 + kRecordPpsOverhead + payloadLen > H264_Context::kRecordSize) {
            return 0;
        }
        int pos = pos0;
        PutChar_uni(pContext->m_record, pos, 1);
        PutUI16_uni(pContext->m_record, pos, static_cast<WORD>(payloadLen));
        PutData_uni(pContext->m_record, pos, payload, payloadLen);
        pContext->m_dwRecordLen = pos;
        pContext->cSPSPPSFLAG = kSpsPpsSet;
        *pFrameType = VIDEO_FRAME_PARAMETER_SET;
        return pos;
    }
    default:
        pContext->m_dwFrameLen = 0;
        return 0;
    }
}

bool H264_GetAvgData_uni(H264_Context* pContext, BYTE** ppData, DWORD* pLen)
{
    if (!pContext || pContext->cSPSPPSFLAG != kSpsPpsSet) {
        return false;
    }
    *ppData = pContext->m_record;
    *pLen = pContext->m_dwRecordLen;
    return true;
}

void H264_ForceKey_uni(H264_Context* pContext)
{
    if (pContext && pContext->m_pEncoder) {
        // Only marks the next picture; H264_EncodeFrame_uni clears the mark once that picture has
        // gone to x264.
        pContext->m_picture.i_type = X264_TYPE_IDR;
    }
}

void H264_Close_uni(H264_Context* pContext)
{
    if (!pContext) {
        return;
    }
    // The encoder may be null in a partly opened context. It is closed first, as the context holds
    // the only pointer to it.
    if (pContext->m_pEncoder) {
        x264_encoder_close(pContext->m_pEncoder);
    }
    delete pContext;
}
