// Packs H.264 access units (start-code form) and AAC (ADTS) or MP3 frames
// into an MPEG-2 transport stream file: one program, video on PID 0x100,
// audio on PID 0x101, PAT/PMT/SDT repeated on packet counts.
//
//   packet  = 0x47 pusi:1 pid:13 adaptation:2 cc:4 [adaptation-field] payload
//   PES     = 00 00 01 stream-id length:16 0x80 0x80 5 PTS:40 payload
//           | 00 00 01 stream-id length:16 0x80 0xC0 10 PTS:40 DTS:40 payload
//
// Caller time stamps (90 kHz) are rebased so the stream starts one second
// in; small audio frames are gathered into PES packets of up to 2,930 bytes.
// Segment files continue one stream: continuity counters, time base and
// buffered audio carry over AddNewSeg. No threads, no locks: one caller.
#pragma once

#include <memory>
#include <string>

#include "base/kv_file.h"
#include "base/smart_pointer.h"
#include "base/types.h"

class CTsWriter
{
public:
    static constexpr DWORD TS_PACKET_SIZE = 188;
    static constexpr DWORD MAX_TSSTREAM_LEN = 10000 * TS_PACKET_SIZE;
    static constexpr DWORD MAX_AUDIO_LEN = 2930;

    CTsWriter();
    ~CTsWriter();
    CTsWriter(const CTsWriter&) = delete;
    CTsWriter& operator=(const CTsWriter&) = delete;

    // Opens the first file ("wb") and sets the stream up. The settings are
    // applied even when the open fails; the result is the open result.
    int Init(const std::string& strFileName, BOOL bHaveVideo, BOOL bMp3, DWORD dwAudioFrameSize,
             int nAudioFrameDuration, BOOL bKeepTimeStamp);
    // Non-zero: MP3, else AAC, for the next PMT and audio units.
    void SetAudioCodec(BYTE bMp3);
    // One access unit in start-code form: dwTimeStamp is its decoding time,
    // llCompositionTime how much later it is shown (B-frames); the PES then
    // carries both. 10001, with nothing written, for one too large for the
    // packet buffer (about 1.8 MB).
    int WriteAVCVideo(LONGLONG dwTimeStamp, LPBYTE pData, DWORD nLen, BOOL bKey, LONGLONG llCompositionTime = 0);
    // One frame or a run of whole frames; may stay buffered. bRegenerate
    // replaces MP3 time stamps by a clock counted from the frames.
    int WriteAudio(LONGLONG dwTimeStamp, LPBYTE pData, DWORD nLen, BOOL bRegenerate);
    // Moves the buffered audio's time stamp forward when it lags the given
    // one by more than a second.
    void NeedCheckAudioTimeStamp(LONGLONG dwTimeStamp);
    void FlushAudio();
    // Closes the current file and continues the stream in a new one; an
    // empty name leaves the writer without a file.
    int AddNewSeg(const std::string& strFileName);
    // Byte-range cut of the one file: [llStart, llEnd) is the range written
    // since the last cut (the first starts at 0).
    int AddNewSeg(LONGLONG& llStart, LONGLONG& llEnd);
    DWORD GetFileLength();
    // Writes buffered audio and closes the file.
    void Stop();

private:
    enum CodecID { CODEC_ID_H264, CODEC_ID_MP3, CODEC_ID_AAC };

    // The first unit sets the base: kept stamps start at 0, others at this
    // unit, shown one second in.
    void SetTimeBase(LONGLONG dwTimeStamp);
    int OpenFile(const std::string& strFileName);
    void CloseFile();

    // Buffers audio, or packetises a video unit and writes it.
    int EncodeTsStream(LONGLONG llTimeStamp, const BYTE* pData, DWORD nLen, CodecID codec, BOOL bKey,
                       LONGLONG llCompositionTime);
    // Writes the buffered audio frames as one PES.
    int WriteAudioBuffer();
    int WritePes(LONGLONG llTimeStamp, const BYTE* pData, DWORD nLen, CodecID codec, BOOL bKey,
                 LONGLONG llCompositionTime = 0);
    // Packetises one PES at m_pBufPoint; FALSE when it does not fit.
    BOOL EncPES(LONGLONG llDts, LONGLONG llPts, const BYTE* pData, DWORD nLen, CodecID codec, BOOL bKey);
    // A DTS goes in only when it differs from the PTS.
    BYTE* EncPesHeader(BYTE* p, BYTE streamId, DWORD nPayloadLen, LONGLONG llDts, LONGLONG llPts);
    void retransmit_si_info(BOOL bForce);
    void EncPAT();
    void EncPMT();
    void EncSDT();
    // One PSI packet: section header, body, CRC, stuffing.
    void EncPsiTsPacket(WORD pid, DWORD& cc, BYTE tableId, WORD extension, const BYTE* body, DWORD bodyLen);

    DWORD m_ccSdt = 0;
    DWORD m_ccPat = 0;
    DWORD m_ccPmt = 0;
    DWORD m_ccVideo = 0;
    DWORD m_ccAudio = 0;
    // Room for the PSI packets that may precede the packet after the last
    // full one, so a unit that overflows is detected without writing past.
    std::unique_ptr<BYTE[]> m_szTsStreamBuf;
    std::unique_ptr<BYTE[]> m_audioBuf;
    BYTE* m_pBufPoint = nullptr;
    DWORD m_dwAudioLen = 0;
    LONGLONG m_audio_timestamp = 0;
    CSmartPointer<IKVFile> m_file;
    BOOL m_bHaveVideo = FALSE;
    CodecID m_audioCodec = CODEC_ID_AAC;
    DWORD m_dwPatPmtCount = 0;
    DWORD m_dwSdtCount = 0;
    DWORD m_dwPcrCount = 0;
    LONGLONG m_llBaseTimeStamp = -1;
    LONGLONG m_llPtsOffset = 0;
    BOOL m_bFirstKeyPending = TRUE;
    WORD m_wPcrPid = 0;
    LONGLONG m_nLastAudioTimeStamp = 0;
    DWORD m_dwAudioFrameSize = 0;
    int m_nAudioFrameDuration = 0;
    LONGLONG m_llSegMark = 0;
    BOOL m_bKeepTimeStamp = FALSE;
};
