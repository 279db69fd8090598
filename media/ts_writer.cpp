/*
 * Turns H.264 and audio frames into 188-byte transport packets and writes them to a file. Init
 * comes first; each write call then makes its time stamp relative to a common base and passes the
 * frame to EncodeTsStream. Video becomes a PES at once, while audio is gathered so that several
 * frames can share one. WritePes has EncPES build all packets of a PES in m_szTsStreamBuf, tables
 * included, with m_pBufPoint as the shared write position, and then writes them in one go.
 * FlushAudio or Stop writes the audio still waiting.
 */
#include "media/ts_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "media/ts_util.h"

namespace {

constexpr WORD kPatPid = 0x0000;
constexpr WORD kSdtPid = 0x0011;
constexpr WORD kPmtPid = 0x0FFF;
constexpr WORD kVideoPid = 0x100;
constexpr WORD kAudioPid = 0x101;
constexpr BYTE kVideoStreamId = 0xE0;
constexpr BYTE kAudioStreamId = 0xC0;
constexpr BYTE kStreamTypeH264 = 0x1B;
constexpr BYTE kStreamTypeAac = 0x0F;
constexpr BYTE kStreamTypeMp3 = 0x03;
constexpr WORD kTransportStreamId = 1;
constexpr WORD kProgramNumber = 1;
constexpr char kProviderName[] = "Morvex";
constexpr char kServiceName[] = "Service01";

constexpr LONGLONG kOneSecond = 90000;
// The PCR runs half a second behind the PTS.
constexpr LONGLONG kPcrDelay = kOneSecond / 2;
constexpr DWORD kSdtPeriod = 100;     // media packets between SDTs
constexpr DWORD kPatPmtPeriod = 20;   // media packets between PAT/PMTs
// Start code and stream id 4, length 2, flags and header length 3, PTS 5.
constexpr DWORD kPesHeaderLen = 14;  // with a PTS; a DTS adds kTimeStampLen
constexpr DWORD kTimeStampLen = 5;
constexpr DWORD kPcrFieldLen = 8;     // adaptation_field_length, flags, PCR
constexpr DWORD kMaxPsiPerPacket = 3; // SDT, PAT and PMT before one packet
constexpr BYTE kAccessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};

BYTE* put16(BYTE* p, WORD value)
{
    p[0] = static_cast<BYTE>(value >> 8);
    p[1] = static_cast<BYTE>(value);
    return p + 2;
}

// The length takes one byte, so text must be shorter than 256 characters. The terminating zero is
// not copied.
BYTE* putstr8(BYTE* p, const char* text)
{
    const size_t len = strlen(text);
    *p++ = static_cast<BYTE>(len);
    memcpy(p, text, len);
    return p + len;
}

// prefix:4 TS:3 1 TS:15 1 TS:15 1, prefix '0010' for a lone PTS, '0011'
// and '0001' for a PTS followed by a DTS.
BYTE* write_pts(BYTE* p, BYTE prefix, LONGLONG pts)
{
    // Each of the three groups ends in a marker bit, and bits above the 33rd are dropped. Prefix 2
    // with 90000 gives 21 00 05 BF 21.
    const uint64_t v = static_cast<uint64_t>(pts);
    *p++ = static_cast<BYTE>((prefix << 4) | ((v >> 29) & 0x0E) | 1);
    p = put16(p, static_cast<WORD>(((v >> 14) & 0xFFFE) | 1));
    return put16(p, static_cast<WORD>(((v << 1) & 0xFFFE) | 1));
}

// base:33 reserved:6 extension:9
BYTE* write_pcr_bits(BYTE* p, LONGLONG pcr)
{
    // The input counts 27 MHz ticks, and 300 of them make one 90 kHz tick of the base. 45000 * 300
    // gives base 45000 and extension 0, written as 00 00 57 E4 7E 00.
    const uint64_t base = static_cast<uint64_t>(pcr / 300);
    const uint64_t ext = static_cast<uint64_t>(pcr % 300);
    *p++ = static_cast<BYTE>(base >> 25);
    *p++ = static_cast<BYTE>(base >> 17);
    *p++ = static_cast<BYTE>(base >> 9);
    *p++ = static_cast<BYTE>(base >> 1);
    *p++ = static_cast<BYTE>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
    *p++ = static_cast<BYTE>(ext);
    return p;
}

// Returns the counter for this packet and steps it from 15 back to 0. Each PID has its own
// counter, since receivers use gaps in it to detect lost packets.
BYTE NextCc(DWORD& cc)
{
    const BYTE current = static_cast<BYTE>(cc);
    cc = (cc + 1) & 0x0F;
    return current;
}

}  // namespace

CTsWriter::CTsWriter()
    : m_szTsStreamBuf(new BYTE[MAX_TSSTREAM_LEN + kMaxPsiPerPacket * TS_PACKET_SIZE]),
      m_audioBuf(new BYTE[MAX_AUDIO_LEN])
{
    m_pBufPoint = m_szTsStreamBuf.get();
}

CTsWriter::~CTsWriter()
{
    Stop();
}

int CTsWriter::Init(const std::string& strFileName, BOOL bHaveVideo, BOOL bMp3, DWORD dwAudioFrameSize,
                    int nAudioFrameDuration, BOOL bKeepTimeStamp)
{
    RV_ASSERT_RETURN(m_file.Get() == NULL, RV_ERROR_INVALID_STATE);

    // The state below is set even if opening fails; the write calls then return
    // RV_ERROR_INVALID_STATE because m_file is null.
    const int rv = OpenFile(strFileName);
    m_bHaveVideo = bHaveVideo;
    // The clock travels with the video if there is any, otherwise with the audio.
    m_wPcrPid = bHaveVideo ? kVideoPid : kAudioPid;
    SetAudioCodec(bMp3 ? 1 : 0);
    // Tables and a PCR go before the first media packet.
    m_dwPatPmtCount = kSdtPeriod;
    m_dwSdtCount = kSdtPeriod;
    m_dwPcrCount = 2;
    // -1 means that no base is chosen yet; SetTimeBase takes it from the first frame.
    m_llBaseTimeStamp = -1;
    m_bFirstKeyPending = TRUE;
    m_nLastAudioTimeStamp = 0;
    m_dwAudioLen = 0;
    m_dwAudioFrameSize = dwAudioFrameSize;
    m_nAudioFrameDuration = nAudioFrameDuration;
    m_llSegMark = 0;
    m_bKeepTimeStamp = bKeepTimeStamp;
    return rv;
}

void CTsWriter::SetAudioCodec(BYTE bMp3)
{
    m_audioCodec = bMp3 ? CODEC_ID_MP3 : CODEC_ID_AAC;
}

int CTsWriter::WriteAVCVideo(LONGLONG dwTimeStamp, LPBYTE pData, DWORD nLen, BOOL bKey, LONGLONG llCompositionTime)
{
    RV_ASSERT_RETURN(m_bHaveVideo, RV_ERROR_FAILURE);
    RV_ASSERT_RETURN(m_file.Get(), RV_ERROR_INVALID_STATE);

    // Has to be read before SetTimeBase, which ends the -1 state.
    const bool bFirst = m_llBaseTimeStamp == -1;
    SetTimeBase(dwTimeStamp);
    if (!m_bKeepTimeStamp) {
        // With a base of 1000 set by audio, a picture at 31000 is within the 45000 ticks allowed,
        // so the base becomes 31000 and the picture gets relative time 0 instead of 30000.
        if (!bFirst && m_bFirstKeyPending && m_dwAudioLen > 0 && dwTimeStamp <= m_llBaseTimeStamp + kPcrDelay) {
            // Audio that ran slightly ahead of the first picture: start the
            // stream at the picture.
            m_llBaseTimeStamp = dwTimeStamp;
        }
        if (bKey && m_bFirstKeyPending) {
            RV_LOG_INFO_THIS("get first key,dwTimeStamp=" << dwTimeStamp
                                                          << ",diff=" << (dwTimeStamp - m_llBaseTimeStamp) / 90);
            m_bFirstKeyPending = FALSE;
        }
    }
    return EncodeTsStream(dwTimeStamp - m_llBaseTimeStamp, pData, nLen, CODEC_ID_H264, bKey, llCompositionTime);
}

int CTsWriter::WriteAudio(LONGLONG dwTimeStamp, LPBYTE pData, DWORD nLen, BOOL bRegenerate)
{
    RV_ASSERT_RETURN(m_file.Get(), RV_ERROR_INVALID_STATE);

    SetTimeBase(dwTimeStamp);
    // Replaces jittery MP3 stamps by counted ones. With 960 bytes, a frame size of 480 and a
    // duration of 2160, the step is 4320: a first call at 10000 predicts 14320, and a second one
    // arriving at 14500 is stamped 14320 and predicts 18640.
    if (!m_bKeepTimeStamp && m_audioCodec == CODEC_ID_MP3 && m_nAudioFrameDuration != 0 && bRegenerate) {
        // A frame size of 0 counts as no frames, which avoids a division by zero.
        const DWORD frames = m_dwAudioFrameSize != 0 ? nLen / m_dwAudioFrameSize : 0;
        const LONGLONG step = static_cast<LONGLONG>(frames) * m_nAudioFrameDuration;
        if (m_nLastAudioTimeStamp == 0) {
            m_nLastAudioTimeStamp = dwTimeStamp + step;
        } else {
            // Cutting the difference to 32 bits lets a wrapped input clock pass as continuous: 16
            // after 0xFFFFFFF0 is a step of 32.
            const int32_t diff = static_cast<int32_t>(dwTimeStamp - m_nLastAudioTimeStamp);
            // Widened before abs, because the most negative 32-bit value has no positive
            // counterpart.
            if (std::abs(static_cast<LONGLONG>(diff)) < kOneSecond) {
                dwTimeStamp = m_nLastAudioTimeStamp;
                m_nLastAudioTimeStamp += step;
            } else {
                RV_LOG_WARN_THIS("too big difference timestmap dwTimeStamp="
                                 << dwTimeStamp << ", m_nLastAudioTimeStamp=" << m_nLastAudioTimeStamp);
                // After a jump of a second or more the incoming stamp is kept and counting starts
                // afresh from it.
                m_nLastAudioTimeStamp = dwTimeStamp + step;
            }
        }
    }
    return EncodeTsStream(dwTimeStamp - m_llBaseTimeStamp, pData, nLen, m_audioCodec, FALSE, 0);
}

void CTsWriter::SetTimeBase(LONGLONG dwTimeStamp)
{
    if (m_llBaseTimeStamp != -1) {
        return;
    }
    // Without kept stamps the first frame comes out at 90000, so its PCR, 45000 ticks earlier, is
    // still positive. With kept stamps both values are 0 and times pass through unchanged.
    m_llBaseTimeStamp = m_bKeepTimeStamp ? 0 : dwTimeStamp;
    m_llPtsOffset = m_bKeepTimeStamp ? 0 : kOneSecond;
}

void CTsWriter::NeedCheckAudioTimeStamp(LONGLONG dwTimeStamp)
{
    // m_audio_timestamp belongs to the gathered audio and is relative to m_llBaseTimeStamp,
    // without m_llPtsOffset; the argument is compared with it as it stands. A lag of exactly one
    // second is left alone.
    if (m_audio_timestamp + kOneSecond < dwTimeStamp) {
        RV_LOG_INFO_THIS("Force fix m_audio_timestamp=" << m_audio_timestamp << ",to dwTimeStamp=" << dwTimeStamp);
        m_audio_timestamp = dwTimeStamp;
    }
}

void CTsWriter::FlushAudio()
{
    if (m_dwAudioLen == 0) {
        return;
    }
    WriteAudioBuffer();
    RV_LOG_INFO_THIS("CTsWriter::FlushAudio,ATs=" << m_audio_timestamp << ",ALen=" << m_dwAudioLen
                                                  << ",filePos=" << (m_file.Get() ? m_file->ftell() : 0));
}

// Changes files without touching the time base or the continuity counters, so the stream runs on.
// Audio still gathered goes to the new file unless FlushAudio is called first. An empty name only
// closes, and writes are refused until a file is opened.
int CTsWriter::AddNewSeg(const std::string& strFileName)
{
    CloseFile();
    if (strFileName.empty()) {
        return RV_OK;
    }
    return OpenFile(strFileName);
}

int CTsWriter::AddNewSeg(LONGLONG& llStart, LONGLONG& llEnd)
{
    if (m_file.Get() == NULL) {
        return RV_ERROR_FAILURE;
    }
    // Reports the bytes written since the previous mark within one file. Calls at positions 18800
    // and 37600 give 0 to 18800 and then 18800 to 37600.
    llStart = m_llSegMark;
    llEnd = m_llSegMark = m_file->ftell();
    return RV_OK;
}

DWORD CTsWriter::GetFileLength()
{
    if (m_file.Get() == NULL) {
        return 0;
    }
    // The position is left at the end, where the next packets are to go.
    m_file->fseek(0, SEEK_END);
    return static_cast<DWORD>(m_file->ftell());
}

void CTsWriter::Stop()
{
    // The remaining audio needs the open file, so it is written before closing. A second call,
    // such as the destructor's, finds nothing left to do.
    if (m_dwAudioLen > 0) {
        WriteAudioBuffer();
    }
    CloseFile();
}

int CTsWriter::OpenFile(const std::string& strFileName)
{
    m_file = CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_BUFFER);
    RV_ASSERT_RETURN(m_file.Get(), RV_ERROR_NULL_POINTER);
    const int rv = m_file->fopen(strFileName, "wb");
    if (RV_FAILED(rv)) {
        // A null m_file is how the other methods recognise that nothing is open.
        m_file = nullptr;
    }
    return rv;
}

void CTsWriter::CloseFile()
{
    if (m_file.Get()) {
        m_file->fclose();
        m_file = nullptr;
    }
}

int CTsWriter::EncodeTsStream(LONGLONG llTimeStamp, const BYTE* pData, DWORD nLen, CodecID codec, BOOL bKey,
                              LONGLONG llCompositionTime)
{
    RV_ASSERT_RETURN(pData && nLen, RV_ERROR_INVALID_ARG);

    if (codec == CODEC_ID_H264) {
        return WritePes(llTimeStamp, pData, nLen, codec, bKey, llCompositionTime);
    }
    // Makes room by writing the earlier audio first, which also keeps the order when the new frame
    // is too long for the buffer and gets its own PES.
    if (m_dwAudioLen + nLen > MAX_AUDIO_LEN && m_dwAudioLen > 0) {
        const int rv = WriteAudioBuffer();
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    if (nLen > MAX_AUDIO_LEN) {
        // Too long for the buffer: a PES of its own.
        return WritePes(llTimeStamp, pData, nLen, codec, FALSE);
    }
    // A PES carries one time stamp, that of the first frame in it; frames appended later do not
    // change it.
    if (m_dwAudioLen == 0) {
        m_audio_timestamp = llTimeStamp;
    }
    memcpy(m_audioBuf.get() + m_dwAudioLen, pData, nLen);
    m_dwAudioLen += nLen;
    return m_dwAudioLen < MAX_AUDIO_LEN ? RV_OK : WriteAudioBuffer();
}

int CTsWriter::WriteAudioBuffer()
{
    const int rv = WritePes(m_audio_timestamp, m_audioBuf.get(), m_dwAudioLen, m_audioCodec, FALSE);
    // Emptied even after a failed write: the audio is dropped, not tried again.
    m_dwAudioLen = 0;
    return rv;
}

int CTsWriter::WritePes(LONGLONG llTimeStamp, const BYTE* pData, DWORD nLen, CodecID codec, BOOL bKey,
                        LONGLONG llCompositionTime)
{
    m_pBufPoint = m_szTsStreamBuf.get();
    // The time stamp passed in is the decoding time; the composition time moves only the PTS.
    const LONGLONG dts = llTimeStamp + m_llPtsOffset;
    if (!EncPES(dts, dts + llCompositionTime, pData, nLen, codec, bKey)) {
        // Too large for the packet buffer: nothing of it is written.
        m_pBufPoint = m_szTsStreamBuf.get();
        return RV_ERROR_FAILURE;
    }
    const size_t len = static_cast<size_t>(m_pBufPoint - m_szTsStreamBuf.get());
    // A codec that EncPES does not handle yields no bytes and counts as success.
    if (m_file.Get() == NULL || len == 0) {
        return RV_OK;
    }
    return m_file->fwrite(m_szTsStreamBuf.get(), len) == len ? RV_OK : RV_ERROR_FAILURE;
}

// Cuts the delimiter and the unit into packets of exactly 188 bytes, with the PES header in the
// first. Returns FALSE when the buffer runs short, and WritePes then discards the whole unit.
BOOL CTsWriter::EncPES(LONGLONG llDts, LONGLONG llPts, const BYTE* pData, DWORD nLen, CodecID codec, BOOL bKey)
{
    WORD pid;
    DWORD* cc;
    BYTE streamId;
    DWORD prefixLen = 0;
    if (codec == CODEC_ID_H264) {
        pid = kVideoPid;
        cc = &m_ccVideo;
        streamId = kVideoStreamId;
        // Byte 4 follows a four-byte start code; 0x09 there means that the unit already begins
        // with an access unit delimiter.
        if (nLen < 5 || pData[4] != 0x09) {
            prefixLen = sizeof(kAccessUnitDelimiter);
        }
    } else if (codec == CODEC_ID_MP3 || codec == CODEC_ID_AAC) {
        pid = kAudioPid;
        cc = &m_ccAudio;
        streamId = kAudioStreamId;
        bKey = FALSE;
    } else {
        return TRUE;
    }

    const DWORD total = prefixLen + nLen;
    const DWORD pesHeaderLen = kPesHeaderLen + (llDts != llPts ? kTimeStampLen : 0);
    DWORD done = 0;
    BOOL first = TRUE;
    while (done < total) {
        // Has to precede the media packet, since tables are written at m_pBufPoint as well. A key
        // picture gets a fresh PAT and PMT so that playback can start there.
        retransmit_si_info(first && bKey);

        BOOL withPcr = FALSE;
        if (pid == m_wPcrPid) {
            // With AAC each packet on the PCR PID counts, otherwise only the first of a PES, so a
            // PCR comes with every second packet or every second PES. A key picture gets one
            // regardless, without restarting the count.
            if (first || m_audioCodec == CODEC_ID_AAC) {
                ++m_dwPcrCount;
            }
            if (m_dwPcrCount >= 2) {
                withPcr = TRUE;
                m_dwPcrCount = 0;
            } else if (first && bKey) {
                withPcr = TRUE;
            }
        }

        // A first packet with PCR and PTS has 4 + 8 + 14 = 26 bytes of headers, leaving room for
        // 162.
        const DWORD headerLen = 4 + (withPcr ? kPcrFieldLen : 0) + (first ? pesHeaderLen : 0);
        const DWORD room = TS_PACKET_SIZE - headerLen;
        const DWORD len = std::min(total - done, room);
        const DWORD stuffing = room - len;

        BYTE* p = m_pBufPoint;
        *p++ = 0x47;
        p = put16(p, static_cast<WORD>((first ? 0x4000 : 0) | pid));
        *p++ = static_cast<BYTE>((withPcr || stuffing > 0 ? 0x30 : 0x10) | NextCc(*cc));
        if (withPcr) {
            *p++ = static_cast<BYTE>(kPcrFieldLen - 1 + stuffing);
            *p++ = 0x10;
            // The clock must not pass a unit's decoding time.
            const LONGLONG pcr = llDts - kPcrDelay;
            RV_ASSERT(pcr >= kPcrDelay);
            // The field counts at 27 MHz, hence the factor of 300.
            p = write_pcr_bits(p, pcr * 300);
            memset(p, 0xFF, stuffing);
            p += stuffing;
        } else if (stuffing > 0) {
            *p++ = static_cast<BYTE>(stuffing - 1);
            // The length byte is itself one byte of stuffing, and the flags are the second. With
            // 180 bytes left and room for 184, the field is 03 00 FF FF; with one byte to fill, it
            // is a lone 00.
            if (stuffing >= 2) {
                *p++ = 0x00;
                memset(p, 0xFF, stuffing - 2);
                p += stuffing - 2;
            }
        }
        if (first) {
            p = EncPesHeader(p, streamId, total, llDts, llPts);
        }
        // The payload is the delimiter (when added) followed by the unit.
        DWORD copied = 0;
        if (done < prefixLen) {
            copied = std::min(len, prefixLen - done);
            memcpy(p, kAccessUnitDelimiter + done, copied);
            p += copied;
        }
        // done counts delimiter bytes too, so they are taken off the source offset. If the first
        // packet holds 162 bytes, 6 are delimiter and 156 come from pData; the second then starts
        // at 162 - 6 = 156.
        memcpy(p, pData + (done + copied - prefixLen), len - copied);
        m_pBufPoint = p + (len - copied);
        done += len;
        first = FALSE;

        const ptrdiff_t left = m_szTsStreamBuf.get() + MAX_TSSTREAM_LEN - m_pBufPoint;
        // Keeps more than a packet free below the limit before the next round, which may put
        // tables in front.
        if (left <= static_cast<ptrdiff_t>(TS_PACKET_SIZE)) {
            RV_LOG_WARN_THIS("the package to large,discard it,nLen=" << nLen << ",len=" << len
                                                                     << ",(m_szTsStreamBuf + MAX_TSSTREAM_LEN - "
                                                                        "m_pBufPoint)="
                                                                     << left);
            return FALSE;
        }
    }
    return TRUE;
}

BYTE* CTsWriter::EncPesHeader(BYTE* p, BYTE streamId, DWORD nPayloadLen, LONGLONG llDts, LONGLONG llPts)
{
    // The same test as in EncPES, which has reserved 14 or 19 bytes for what is written here; the
    // two must agree or the packet misses its size.
    const bool withDts = llDts != llPts;
    const DWORD headerDataLen = withDts ? 2 * kTimeStampLen : kTimeStampLen;
    const DWORD pesLen = nPayloadLen + 3 + headerDataLen;
    *p++ = 0x00;
    *p++ = 0x00;
    *p++ = 0x01;
    *p++ = streamId;
    // The length counts what follows it: 1000 payload bytes with a lone PTS give 1008. A value
    // that does not fit 16 bits is written as 0, meaning unspecified.
    p = put16(p, static_cast<WORD>(pesLen >= 0x10000 ? 0 : pesLen));
    *p++ = 0x80;                   // marker bits
    *p++ = withDts ? 0xC0 : 0x80;  // PTS_DTS_flags
    *p++ = static_cast<BYTE>(headerDataLen);
    if (!withDts) {
        return write_pts(p, 0x2, llPts);
    }
    p = write_pts(p, 0x3, llPts);
    return write_pts(p, 0x1, llDts);
}

// Counts media packets, not time. After a PAT and PMT the twentieth call writes them again; bForce
// brings them forward but leaves the SDT to its own period.
void CTsWriter::retransmit_si_info(BOOL bForce)
{
    ++m_dwSdtCount;
    ++m_dwPatPmtCount;
    if (m_dwSdtCount >= kSdtPeriod) {
        EncSDT();
        m_dwSdtCount = 0;
    }
    if (m_dwPatPmtCount >= kPatPmtPeriod || bForce) {
        EncPAT();
        EncPMT();
        m_dwPatPmtCount = 0;
    }
}

void CTsWriter::EncPAT()
{
    BYTE body[4];
    BYTE* p = put16(body, kProgramNumber);
    // The reserved bits are ones, so the PMT PID 0x0FFF is written as EF FF.
    p = put16(p, 0xE000 | kPmtPid);
    EncPsiTsPacket(kPatPid, m_ccPat, 0x00, kTransportStreamId, body, static_cast<DWORD>(p - body));
}

void CTsWriter::EncPMT()
{
    // 4 bytes of fixed fields and 5 for each stream: with video and audio the body is exactly
    // full, so a further stream needs a larger array.
    BYTE body[14];
    BYTE* p = put16(body, static_cast<WORD>(0xE000 | m_wPcrPid));
    p = put16(p, 0xF000);  // no program descriptors
    if (m_bHaveVideo) {
        *p++ = kStreamTypeH264;
        p = put16(p, 0xE000 | kVideoPid);
        p = put16(p, 0xF000);
    }
    *p++ = m_audioCodec == CODEC_ID_MP3 ? kStreamTypeMp3 : kStreamTypeAac;
    p = put16(p, 0xE000 | kAudioPid);
    p = put16(p, 0xF000);
    EncPsiTsPacket(kPmtPid, m_ccPmt, 0x02, kProgramNumber, body, static_cast<DWORD>(p - body));
}

void CTsWriter::EncSDT()
{
    BYTE body[64];
    BYTE* p = put16(body, 1);  // original_network_id
    *p++ = 0xFF;
    p = put16(p, kProgramNumber);  // service_id
    *p++ = 0xFC;                   // no EIT
    // Both lengths are filled in once the names are written. Names of 6 and 9 characters give a
    // descriptor length of 18 and a loop length of 20.
    BYTE* loopLen = p;
    p += 2;
    BYTE* descriptor = p;
    *p++ = 0x48;  // service_descriptor
    BYTE* descriptorLen = p++;
    *p++ = 0x01;  // digital television service
    p = putstr8(p, kProviderName);
    p = putstr8(p, kServiceName);
    *descriptorLen = static_cast<BYTE>(p - descriptorLen - 1);
    put16(loopLen, static_cast<WORD>((4 << 13) | (p - descriptor)));  // running
    EncPsiTsPacket(kSdtPid, m_ccSdt, 0x42, kTransportStreamId, body, static_cast<DWORD>(p - body));
}

// Writes a table as one packet, so header, pointer, section fields and CRC, 17 bytes in all, plus
// bodyLen must not exceed 188.
void CTsWriter::EncPsiTsPacket(WORD pid, DWORD& cc, BYTE tableId, WORD extension, const BYTE* body, DWORD bodyLen)
{
    BYTE* p = m_pBufPoint;
    *p++ = 0x47;
    p = put16(p, static_cast<WORD>(0x4000 | pid));
    *p++ = static_cast<BYTE>(0x10 | NextCc(cc));
    *p++ = 0x00;  // pointer_field

    // EncPsiComHeader: section_length counts what follows it, CRC included.
    BYTE* section = p;
    *p++ = tableId;
    // A PAT with its 4-byte body gives 5 + 4 + 4 = 13, written as B0 0D.
    p = put16(p, static_cast<WORD>(0xB000 | (5 + bodyLen + 4)));
    p = put16(p, extension);
    *p++ = 0xC1;  // version 0, current
    *p++ = 0x00;  // section_number
    *p++ = 0x00;  // last_section_number
    memcpy(p, body, bodyLen);
    p += bodyLen;
    // Covers the section from its table id, not the pointer field before it.
    const UI32 crc = CTSUtil::CRC(0xFFFFFFFF, section, static_cast<size_t>(p - section));
    p = put16(p, static_cast<WORD>(crc >> 16));
    p = put16(p, static_cast<WORD>(crc));
    BYTE* end = m_pBufPoint + TS_PACKET_SIZE;
    // Receivers take 0xFF after a section as padding.
    memset(p, 0xFF, static_cast<size_t>(end - p));
    m_pBufPoint = end;
}
