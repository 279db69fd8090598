// Turns H.264 and AAC or MP3 packets with 90 kHz time stamps into HLS: TS
// segment files written by CTsWriter and M3U8 playlists kept by CM3U8.
//
// Live mode (Init with a window): numbered segment files, a sliding stream
// playlist rewritten after every segment, old segments deleted, optionally a
// low-rate playlist and a "?t=" query on the URLs of short segments.
// Record mode (no window): every segment stays, by default as a byte range
// of one TS file; the recording is split into numbered sub-playlists where
// the media stream changes, a total playlist lists every segment, and Stop
// writes a JSON index of the sub-playlists.
//
// Every file lives in the folder given to Init and is named from the file
// prefix (or the generated TS prefix of live mode) and numbers only. The
// owner drives the object from one thread; it starts no thread and no timer.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/types.h"
#include "media/flv_tag.h"
#include "media/ts_tag.h"

class CFlv2TsH264;
class CM3U8;
class CTsWriter;

class CHttpLiveStreaming
{
public:
    // A finished segment whose announcement waits for the delay.
    class CCacheFile
    {
    public:
        std::string m_strTsFile;
        std::string m_strAudioTsFile;
        LONGLONG m_llBegin = 0;
        LONGLONG m_llEnd = 0;
        DWORD m_dwSegIndex = 0;
        // The key-frame flag of the packet that began the segment.
        int m_nType = 0;
    };

    // Time stamps are 90 kHz ticks; this marks a field that holds none yet.
    static constexpr LONGLONG kUnsetTime = 0xFFFFFFFF;
    static constexpr LONGLONG kOneSecond = 90000;

    CHttpLiveStreaming(BYTE bMp3, BYTE bAudioOnlyList, BYTE bSupportMultiRate);
    virtual ~CHttpLiveStreaming();
    CHttpLiveStreaming(const CHttpLiveStreaming&) = delete;
    CHttpLiveStreaming& operator=(const CHttpLiveStreaming&) = delete;

    // dwWindowsize 0 selects record mode. dwDelay (seconds) holds every
    // announcement back; dwBeginIndex numbers live segments from it + 1.
    // 10015 when set up already, 10008 for a missing or unsafe folder or
    // prefix, or a zero duration.
    int Init(const std::string& strSavePath, const std::string& fileprex, DWORD dwSegTimeDuration,
             const std::string& strUrlPath, DWORD dwWindowsize, BOOL bAudioOnly, DWORD dwDelay,
             DWORD dwBeginIndex);
    // Folder and prefix taken from the playlist's full name ("/x/live.m3u8").
    int Init(const std::string& strM3u8FullName, DWORD dwSegTimeDuration, DWORD dwWindowsize, BOOL bAudioOnly);

    // Up to four letters or digits made from the folder's last name and the
    // time, or the time's last five digits.
    void GetTsFilePre(const std::string& strSavePath, std::string& strPrex) const;

    // The cut rule, run for every media packet.
    void CheckSegment(LONGLONG ts, BYTE bKey, BYTE, BYTE bForce);
    // Ends the current segment at ts and begins the next one.
    void AddSegment(LONGLONG ts, int nType, BYTE bStop);
    // Announces one finished segment in the playlists; a size of 0 adds no
    // entry, 0xFFFFFFFF means unknown.
    void AddSegment(LONGLONG dwEndTime, LONGLONG dwBeginTime, const std::string& strFileName,
                    const std::string& strAudioOnlyFile, DWORD dwSegIndex, BOOL bStop, int nType,
                    BYTE bySegContent, DWORD dwVideoFileSize, DWORD dwAudioFileSize);
    // Drops the segments not announced yet and restarts the current file;
    // the following input continues the time line from the dropped point.
    int ClearAV(DWORD);

    // Starts (bStart) writing the TS files under names of the caller's
    // choice, as name.tmp unless a name is the current segment's, or ends
    // that and gives the .tmp files their names. 10008 for an unsafe name.
    int SetTsFileName(const std::string& strTsFile, const std::string& strAudioTsFile, BOOL bStart);
    // Empties the playlists.
    void SetDuration(DWORD dwSec);
    void SetWindow(DWORD dwWindow);
    void SetAudioCodec(BYTE bMp3);
    // bAudio FALSE: video is absent until the next video packet.
    int NoAV(BOOL bAudio);
    int ASStatus(BOOL bStartAS);
    int MultiRate(BOOL bStart);
    // Announces what is left, ends every playlist, closes the files and, in
    // record mode, writes the JSON index.
    int Stop();

    // One FLV AVC payload (the video tag body after its five header bytes).
    int RecordAVC(LONGLONG ts, CDataPackage& data, AVCPackageType type);
    // One H.264 NAL unit without start code, as the TS reader gives it.
    int RecordTsAVC(LONGLONG ts, CDataPackage& data, TsTagType type);
    // One ADTS AAC or MP3 frame, or a run of them.
    int RecordAudio(LONGLONG ts, CDataPackage& data, BOOL bRegenerate);
    // Direct writing, without segmenting, for files started by SetTsFileName.
    int RecordAVC2TS(LONGLONG ts, CDataPackage& data, AVCPackageType type);
    int RecordAudio2TS(LONGLONG ts, CDataPackage& data, BOOL bRegenerate);

protected:
    // Wall-clock seconds; tests replace the clock.
    virtual LONGLONG NowSeconds() const;

private:
    // Bits of m_bySegContent.
    enum : BYTE { kContentAudio = 1, kContentVideo = 2, kContentKey = 6 };

    static bool IsSet(LONGLONG ts) { return ts != kUnsetTime; }
    bool IsLive() const { return m_dwWindowSize != 0; }
    // The segment file name of the current number: T n ".ts" or
    // T "audioonly" n ".ts".
    std::string SegmentFileName(const char* kind) const;
    void UndoInit();
    // A new writer on file (the old one, if any, is closed).
    int OpenWriter(std::unique_ptr<CTsWriter>& writer, const std::string& file, BOOL bHaveVideo);
    // Points writer at file: a new segment file, or a new writer.
    void StartWriter(std::unique_ptr<CTsWriter>& writer, const std::string& file, BOOL bHaveVideo);

    // Time line: the pause and, live, the gap removal; then remembering the
    // packet's time and taking the removed gaps off.
    LONGLONG PausedTime(LONGLONG ts, LONGLONG llLastOfKind);
    LONGLONG RememberTime(LONGLONG t, LONGLONG& llLastOfKind);
    // Record mode: how a packet shows the stream changed, if it does.
    enum StreamChange { kNoChange, kLostAV, kOtherClosed, kOpenedLate, kReopened };
    void DetectVideoChange(LONGLONG t);
    void DetectAudioChange(LONGLONG t);
    // Tests a packet of one kind against the last times of its own and of
    // the other kind; a change found is marked and logged with names.
    StreamChange FindStreamChange(LONGLONG t, bool bFirstOfKind, LONGLONG llLastOfKind, LONGLONG llOtherFirst,
                                  LONGLONG llOtherClose, LONGLONG llOtherLast, const char* const names[4]);
    void TrackSequenceHeader(CDataPackage& data);
    // Record mode: closes the sub-playlist at t and opens the next.
    void SplitRecording(LONGLONG t);
    int WriteVideo(LONGLONG t, BYTE* out, DWORD len, BOOL bKey);
    int WriteAudio(LONGLONG t, CDataPackage& data, BOOL bRegenerate);
    // The direct operations' time: less the pause and the gaps, when larger.
    LONGLONG DirectTime(LONGLONG ts) const;

    // The byte range written since the last cut, as its segment name and size.
    void CutByteRange(CTsWriter* writer, const char* kind, BYTE bStop, std::string& name, DWORD& size);
    void AnnounceOldestCached(BOOL bStop);
    // Record mode: ends the sub-playlist and opens the next one; false when
    // the new one cannot be set up.
    bool StartNextSubPlaylist();
    void RemoveOldSegments(DWORD dwNumber);
    void WriteRecordIndex();

    std::unique_ptr<CM3U8> m_m3u8;
    std::unique_ptr<CM3U8> m_audioOnlyM3u8;
    std::unique_ptr<CM3U8> m_lowM3u8;
    std::unique_ptr<CTsWriter> m_ts_writer;
    std::unique_ptr<CTsWriter> m_audioOnlyTsWriter;
    std::unique_ptr<CFlv2TsH264> m_flv2TsH264;
    LONGLONG m_llSegDuration = 0;
    std::string m_strSavePath;
    std::string m_strFilePrex;
    std::string m_strTsFilePrex;
    std::string m_strCurrentTsFileName;
    std::string m_strCurrentTsFileNameAudioonly;
    DWORD m_dwSegIndex = 1;
    DWORD m_dwSegBeginIndex = 0;
    LONGLONG m_llSegBeginTime = kUnsetTime;
    LONGLONG m_llLastCheckTime = 0;
    LONGLONG m_dwLastAudioTimeStamp = kUnsetTime;
    LONGLONG m_dwLastVideoTimeStamp = kUnsetTime;
    LONGLONG m_llLastAVTime = kUnsetTime;
    // Input gaps taken out of the time line (live mode).
    LONGLONG m_dwAVDiff = 0;
    BYTE m_bAudioOnly = FALSE;
    DWORD m_dwWindowSize = 0;
    BYTE m_bMp3;
    BYTE m_bAudioOnlyList;
    // Announcement delay in ticks.
    DWORD m_dwDelay = 0;
    std::list<CCacheFile> m_cacheFiles;
    LONGLONG m_dwPauseTime = 0;
    std::string m_strAVCConfig;
    BYTE m_bNoVideo = TRUE;
    LONGLONG m_llLastVideoClock = kUnsetTime;
    BYTE m_bChangeVideo = FALSE;
    // 2: the next entry follows a discontinuity.
    int m_nNextSegType = 0;
    BYTE m_bVirtualSeg = FALSE;
    LONGLONG m_llLastKeyTime = 0;
    LONGLONG m_llKeyDiff = 0;
    int m_nSegStartType = 0;
    BYTE m_bSupportMultiRate;
    BYTE m_bStartMultiRate = FALSE;
    BYTE m_bMultiRateStopped = FALSE;
    BYTE m_bShortSeg = FALSE;
    // Bit 0 audio, 2 or 3 video, 6 or 7 a key frame.
    BYTE m_bySegContent = 0;
    DWORD m_dwLastKeySegNum = 0;
    std::unique_ptr<CM3U8> m_totalM3u8;
    BYTE m_bNewM3u8 = FALSE;
    LONGLONG m_dwNewM3u8FirstAVTs = kUnsetTime;
    LONGLONG m_llFirstAudioTs = kUnsetTime;
    LONGLONG m_llFirstVideoTs = kUnsetTime;
    BYTE m_bWaitKeyFrame = FALSE;
    BYTE m_bMediaStreamChange = FALSE;
    LONGLONG m_llAudioCloseTs = kUnsetTime;
    LONGLONG m_llVideoCloseTs = kUnsetTime;
    std::vector<double> vecM3u8FileDuration;
};
