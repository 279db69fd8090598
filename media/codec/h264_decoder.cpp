/*
 * Turns H.264 access units into pictures with libavcodec. Init opens the codec and has SetAvcData
 * store the record's parameter sets, which Decode then puts in front of key frames. DecodeFrame
 * and DecodePlanes both run Decode, which builds the packet in m_lph264Buffer, and SendAndReceive
 * leaves the picture in m_pFrame. That one frame is then exposed as planes, packed by CopyI420 or
 * sent through the converter, so PackPicture packs whatever was received last. FlushPlanes
 * bypasses Decode and drains the codec directly; m_bDraining tells Decode to leave that state
 * first.
 */
#include "media/codec/h264_decoder.h"

#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"
#include "media/codec/h264_annexb.h"
#include "media/codec/sps_parser.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace {

// Serialises the opening of decoders across the process.
CMutexWrapper g_lckFfmpeg;

// Room beyond the access unit itself: it has to hold the key frame prefix, at most kAvcStoreSize
// bytes, and the zeroed padding after the packet.
constexpr DWORD kPacketSlack = 1024;
constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};
// Access units are handed to the converter with int lengths.
constexpr DWORD kMaxAccessUnit = INT_MAX / 2;

// A view into the caller's record, not a copy; it is valid only while that record is, so
// SetAvcData copies the bytes out at once.
struct ParameterSet
{
    const unsigned char* data;
    unsigned short len;
};

// An AVC decoder configuration record read as one SPS and one PPS:
// version, profile, compatibility, level, length size, SPS count, SPS length,
// SPS, PPS count, PPS length, PPS. False when a length runs past the record.
bool ReadAvcRecord(const unsigned char* record, DWORD len, ParameterSet& sps, ParameterSet& pps)
{
    // Eight bytes reach just past the SPS length, so that field can be read before anything else
    // is known about the size.
    if (len < 8) {
        return false;
    }
    int pos = 6;
    GetUI16(record, pos, sps.len);
    sps.data = record + pos;
    pos += sps.len + 1; // and the PPS count
    // Checked before the PPS length is read, since a large SPS length may already have moved pos
    // past the end. With a 20-byte SPS, pos is 8 + 20 + 1 = 29, the PPS length takes bytes 29 and
    // 30, and a 4-byte PPS needs a record of at least 35 bytes.
    if (static_cast<DWORD>(pos) + 2 > len) {
        return false;
    }
    GetUI16(record, pos, pps.len);
    pps.data = record + pos;
    return static_cast<DWORD>(pos) + pps.len <= len;
}

// The YUVJ variant has the same plane layout and differs only in sample range, so both can be
// handled as I420. Other layouts or bit depths would be misread by the plane copies.
bool IsI420(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

} // namespace

CH264Decoder::~CH264Decoder()
{
    FreeCodec();
    DestoryColorSpaceZoom(m_ColorSpaceConvert);
    av_freep(&m_lph264Buffer);
    av_freep(&m_pOutBuffer);
    RV_LOG_INFO_THIS("CH264Decoder::~CH264Decoder() Left");
}

// The libavcodec free calls accept null and reset the pointers, so this may run after a
// half-finished Init or twice in a row. The packet and output buffers and the converter are kept
// for the next Init.
void CH264Decoder::FreeCodec()
{
    avcodec_free_context(&m_pCodecContext);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

int CH264Decoder::Init(unsigned char* pAvgData, DWORD dwLen, KVPixFmt eOutFormat, BOOL bFlip)
{
    CLockObjT<CMutexWrapper> lock(g_lckFfmpeg);
    if (!pAvgData || dwLen == 0) {
        RV_LOG_ERROR_THIS("CH264Decoder::Init, invalid avg data pAvgData= " << static_cast<const void*>(pAvgData)
                          << " dwLen=" << dwLen);
        return RV_ERROR_FAILURE;
    }
    FreeCodec();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    m_pCodecContext = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (m_pCodecContext) {
        m_pCodecContext->codec_type = AVMEDIA_TYPE_VIDEO;
        // Frame threads would hold pictures back; each access unit must give its picture.
        m_pCodecContext->thread_count = 1;
    }
    if (!m_pCodecContext || avcodec_open2(m_pCodecContext, codec, nullptr) < 0) {
        RV_LOG_ERROR_THIS("CH264Decoder::Init, avcodec_open2 m_pCodecContext "
                          << static_cast<const void*>(m_pCodecContext));
        FreeCodec();
        return RV_ERROR_OUT_OF_MEMORY;
    }
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pFrame || !m_pPacket) {
        FreeCodec();
        return RV_ERROR_OUT_OF_MEMORY;
    }
    // The converter takes format and flip when it is built. SetAvcData zeroes m_iOriWidth and
    // m_iOriHeight, so the next converted picture rebuilds it with these new values.
    m_eOutFormat = eOutFormat;
    m_bFlip = bFlip;
    // Without usable parameter sets the codec is freed again, so later decode calls report
    // RV_ERROR_NOT_INITIALIZED.
    if (!SetAvcData(pAvgData, dwLen)) {
        FreeCodec();
        return RV_ERROR_FAILURE;
    }
    RV_LOG_INFO_THIS("CH264Decoder::Init return m_wVideoWidth = " << m_wVideoWidth << " m_wVideoHeight "
                     << m_wVideoHeight);
    return RV_OK;
}

bool CH264Decoder::SetAvcData(const unsigned char* pAvgData, DWORD dwLen)
{
    ParameterSet sps = {};
    ParameterSet pps = {};
    // Three start codes take 12 of the 100 bytes, which leaves 88 for both sets together. A
    // 20-byte SPS with a 4-byte PPS gives 36 bytes in the store.
    if (!ReadAvcRecord(pAvgData, dwLen, sps, pps) || sps.len + pps.len + 3 * sizeof(kStartCode) > kAvcStoreSize) {
        RV_LOG_ERROR_THIS("CH264Decoder::SetAvcData, unusable record dwLen=" << dwLen);
        m_dwAvcLen = 0;
        return false;
    }
    unsigned char* p = m_avcData;
    for (const ParameterSet& set : {sps, pps}) {
        memcpy(p, kStartCode, sizeof(kStartCode));
        memcpy(p + sizeof(kStartCode), set.data, set.len);
        p += sizeof(kStartCode) + set.len;
    }
    memcpy(p, kStartCode, sizeof(kStartCode));
    m_dwAvcLen = sps.len + pps.len + 3 * sizeof(kStartCode);
    m_iOriWidth = 0;
    m_iOriHeight = 0;
    RV_LOG_INFO_THIS("CH264Decoder::SetAvcData m_dwAvcLen=" << m_dwAvcLen);
    return true;
}

int CH264Decoder::GetVideoSize(WORD& wWidth, WORD& wHeight)
{
    // The size is parsed once and then cached; ReInitCovert overwrites it with the converter's
    // size. When parsing fails, 0 x 0 is reported with RV_OK and the next call parses again.
    if (!m_wVideoWidth || !m_wVideoHeight) {
        if (!m_dwAvcLen) {
            RV_LOG_ERROR_THIS("CH264Decoder::GetVideoSize() ERROR");
            return RV_ERROR_NOT_INITIALIZED;
        }
        int width = 0;
        int height = 0;
        SPSParser parser;
        if (parser.GetSize(m_avcData, static_cast<int>(m_dwAvcLen), width, height) < 0) {
            width = height = 0;
        }
        m_wVideoWidth = static_cast<WORD>(width);
        m_wVideoHeight = static_cast<WORD>(height);
    }
    wWidth = m_wVideoWidth;
    wHeight = m_wVideoHeight;
    RV_LOG_INFO_THIS("CH264Decoder::GetVideoSize(" << wWidth << "," << wHeight << ");");
    return RV_OK;
}

int CH264Decoder::DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen)
{
    int width = 0;
    int height = 0;
    int stride = 0;
    return DecodeFrame(pIn, dwInLen, bkeyFrame, pOut, dwOutLen, width, height, stride);
}

int CH264Decoder::DecodeFrame(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, LPBYTE& pOut, DWORD& dwOutLen,
                              int& iWidth, int& iHeight, int& iStride)
{
    const int rv = Decode(pIn, dwInLen, bkeyFrame);
    if (rv != RV_OK) {
        // Only RV_ERROR_FAILURE clears the output; with the other error codes pOut and dwOutLen
        // keep the caller's values.
        if (rv == RV_ERROR_FAILURE) {
            pOut = nullptr;
            dwOutLen = 0;
        }
        return rv;
    }
    if (m_eOutFormat == KV_PIX_FMT_I420 || m_eOutFormat == KV_PIX_FMT_YV12) {
        return CopyI420(pOut, dwOutLen, iWidth, iHeight, iStride);
    }
    return ConvertPicture(pOut, dwOutLen, iWidth, iHeight, iStride);
}

int CH264Decoder::DecodePlanes(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame, kvvideframe& picture, int& iWidth,
                               int& iHeight)
{
    const int rv = Decode(pIn, dwInLen, bkeyFrame);
    if (rv == RV_OK) {
        Planes(picture, iWidth, iHeight);
    }
    return rv;
}

int CH264Decoder::FlushPlanes(kvvideframe& picture, int& iWidth, int& iHeight)
{
    RV_ASSERT_RETURN(m_pCodecContext, RV_ERROR_NOT_INITIALIZED);
    if (!m_bDraining) {
        // An empty packet asks for what the decoder holds back.
        avcodec_send_packet(m_pCodecContext, nullptr);
        m_bDraining = true;
    }
    if (avcodec_receive_frame(m_pCodecContext, m_pFrame) != 0) {
        // Drained: ready for a new stream.
        avcodec_flush_buffers(m_pCodecContext);
        m_bDraining = false;
        return RV_ERROR_FAILURE;
    }
    if (!IsI420(m_pFrame->format)) {
        return RV_ERROR_FAILURE;
    }
    Planes(picture, iWidth, iHeight);
    return RV_OK;
}

// Works on the frame already in m_pFrame without decoding, so it needs a successful Init. If the
// frame holds no picture its size is 0 x 0 and CopyI420 returns RV_ERROR_FAILURE.
int CH264Decoder::PackPicture(LPBYTE& pOut, DWORD& dwOutLen)
{
    int width = 0;
    int height = 0;
    int stride = 0;
    return CopyI420(pOut, dwOutLen, width, height, stride);
}

// Hands out pointers into m_pFrame without taking a reference. avcodec_receive_frame releases the
// frame's old buffers before filling it, which is what ends their validity. linesize may be larger
// than the width, so rows must be stepped by it.
void CH264Decoder::Planes(kvvideframe& picture, int& iWidth, int& iHeight) const
{
    for (int plane = 0; plane < 4; ++plane) {
        picture.data[plane] = m_pFrame->data[plane];
        picture.linesize[plane] = m_pFrame->linesize[plane];
    }
    iWidth = m_pFrame->width;
    iHeight = m_pFrame->height;
}

int CH264Decoder::Decode(LPBYTE pIn, DWORD dwInLen, BOOL bkeyFrame)
{
    if (bkeyFrame) {
        RV_LOG_DEBUG_THIS("bkeyFrame=TRUE");
    }
    RV_ASSERT_RETURN(m_pCodecContext, RV_ERROR_NOT_INITIALIZED);
    if (dwInLen > kMaxAccessUnit) {
        return RV_ERROR_FAILURE;
    }
    if (m_bDraining) {
        // New units after a partial drain: what was held back is dropped.
        avcodec_flush_buffers(m_pCodecContext);
        m_bDraining = false;
    }
    // Reallocates only when the buffer is too small and does not keep the old contents, which is
    // fine as the packet is rebuilt on each call. The limit on dwInLen above keeps this sum and
    // the int packet size from overflowing.
    av_fast_malloc(&m_lph264Buffer, &m_dwH264BufferSize, dwInLen + 2 * kPacketSlack);
    RV_ASSERT_RETURN(m_lph264Buffer, RV_ERROR_OUT_OF_MEMORY);

    const DWORD prefix = bkeyFrame ? m_dwAvcLen : 0;
    memcpy(m_lph264Buffer, m_avcData, prefix);
    const DWORD packetLen = prefix
                            + H264ConvMp4ToAnnexBByFrame(reinterpret_cast<const char*>(pIn), static_cast<int>(dwInLen),
                                                         reinterpret_cast<char*>(m_lph264Buffer + prefix),
                                                         static_cast<int>(dwInLen));
    // libavcodec requires zeroed padding after the data because its bitstream readers may read
    // past the packet's end.
    memset(m_lph264Buffer + packetLen, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    bool picture = false;
    if (SendAndReceive(packetLen, picture) < 0) {
        RV_LOG_ERROR_THIS("CKvVideoCodec::CH264Decoder, dwInlen " << dwInLen << " Is Key "
                          << static_cast<int>(bkeyFrame) << " Error to decode frame!");
        return RV_ERROR_FAILURE;
    }
    // The unit may have been accepted while its picture is held back for reordering. That also
    // gives RV_ERROR_FAILURE, so this result does not prove the data was bad.
    return picture && IsI420(m_pFrame->format) ? RV_OK : RV_ERROR_FAILURE;
}

int CH264Decoder::SendAndReceive(DWORD dwPacketLen, bool& bPicture)
{
    bPicture = false;
    if (dwPacketLen == 0) {
        // An empty packet would put the decoder into draining.
        return AVERROR_INVALIDDATA;
    }
    // The packet has no reference-counted buffer of its own, so libavcodec copies what it needs to
    // keep, and the unref below only resets the fields. m_lph264Buffer can therefore be reused for
    // the next unit.
    m_pPacket->data = m_lph264Buffer;
    m_pPacket->size = static_cast<int>(dwPacketLen);
    const int rv = avcodec_send_packet(m_pCodecContext, m_pPacket);
    av_packet_unref(m_pPacket);
    if (rv < 0) {
        return rv;
    }
    // One access unit completes at most one picture.
    bPicture = avcodec_receive_frame(m_pCodecContext, m_pFrame) == 0;
    return 0;
}

int CH264Decoder::CopyI420(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight, int& iStride)
{
    const int w = m_pFrame->width;
    const int h = m_pFrame->height;
    // Alignment 1 means rows without padding, hence a stride equal to the width. 640 x 360 gives
    // 230400 + 2 * 57600 = 345600 bytes. An empty or invalid size gives a negative result.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w, h, 1);
    if (size <= 0) {
        return RV_ERROR_FAILURE;
    }
    // Growing frees the old block, so a pOut from an earlier call may dangle after this.
    av_fast_malloc(&m_pOutBuffer, &m_dwOutBufferSize, size);
    if (!m_pOutBuffer) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    av_image_copy_to_buffer(m_pOutBuffer, size, m_pFrame->data, m_pFrame->linesize, AV_PIX_FMT_YUV420P, w, h, 1);
    pOut = m_pOutBuffer;
    dwOutLen = static_cast<DWORD>(size);
    iWidth = w;
    iHeight = h;
    iStride = w;
    return RV_OK;
}

int CH264Decoder::ConvertPicture(LPBYTE& pOut, DWORD& dwOutLen, int& iWidth, int& iHeight, int& iStride)
{
    const int w = m_pCodecContext->width;
    const int h = m_pCodecContext->height;
    if (w && h) {
        // The converter is tied to one source size, so it is rebuilt when the stream changes
        // resolution, after SetAvcData has zeroed the stored size, or when none exists yet.
        if (w != m_iOriWidth || h != m_iOriHeight || !m_ColorSpaceConvert) {
            m_iOriWidth = w;
            m_iOriHeight = h;
            ReInitCovert();
        }
    } else {
        RV_LOG_ERROR_THIS("CH264Decoder.DecodeFrame.m_iOriHeigh=" << h << ",m_iOriWidth=" << w);
    }
    kvvideframe frame = {};
    for (int plane = 0; plane < 4; ++plane) {
        frame.data[plane] = m_pFrame->data[plane];
        frame.linesize[plane] = m_pFrame->linesize[plane];
    }
    if (!m_ColorSpaceConvert || m_ColorSpaceConvert->ConvertColorSpace(frame, pOut, dwOutLen) != RV_OK) {
        pOut = nullptr;
        dwOutLen = 0;
        return RV_ERROR_FAILURE;
    }
    iWidth = m_pFrame->width;
    iHeight = m_pFrame->height;
    iStride = m_pFrame->linesize[0];
    return RV_OK;
}

void CH264Decoder::ReInitCovert()
{
    if (!m_iOriWidth || !m_iOriHeight) {
        RV_LOG_ERROR_THIS("CH264Decoder::ReInitCovert, m_iOriWidth=" << m_iOriWidth << ",m_iOriHeight="
                          << m_iOriHeight);
        return;
    }
    DestoryColorSpaceZoom(m_ColorSpaceConvert);
    m_ColorSpaceConvert = CreateColorSpaceZoom();
    // Rounds up to a multiple of 16: 1366 becomes 1381 / 16 * 16 = 1376, while 1920 stays 1920.
    // The height is not rounded.
    const int outWidth = (m_iOriWidth + 15) / 16 * 16;
    m_wVideoWidth = static_cast<WORD>(outWidth);
    m_wVideoHeight = static_cast<WORD>(m_iOriHeight);
    // A converter whose Init failed stays; its conversions then fail and the picture is refused.
    m_ColorSpaceConvert->Init(static_cast<WORD>(m_iOriWidth), static_cast<WORD>(m_iOriHeight), KV_PIX_FMT_I420,
                              outWidth, m_iOriHeight, static_cast<KVPixFmt>(m_eOutFormat), m_bFlip, FALSE);
}

IH264Decoder* CreateH264DeCodec()
{
    return new CH264Decoder;
}

int DestoryH264DeCodec(IH264Decoder* p)
{
    // The interface's destructor is protected and not virtual, so deletion must go through the
    // concrete class. The pointer must come from CreateH264DeCodec; null is ignored.
    delete static_cast<CH264Decoder*>(p);
    return RV_OK;
}
