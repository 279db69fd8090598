// Records one live stream (AAC or MP3 audio, H.264 video, page events) as a
// chain of short FLV segments "record%u.flv" in one folder, with a
// "recordfiles" index beside them that lists the segments a player may
// fetch:
//
//   index  = xml-decl "<recordfiles" totaltime segduration [url [backurl]] ">"
//            *("<record" name duration newstream status filesize "/>")
//            "</recordfiles>"
//
// Segments are grouped into windows of a few seconds; each index rewrite
// lists the closed segments of the current window, or, with a publication
// delay, the buffered segments old enough to be shown. Segments that left the
// index are deleted once they are older than the keeping time. All times are
// milliseconds of recording time, taken from the media time stamps.
//
// No thread and no lock: the owner drives every call from one thread. The
// recorder owns its writer and the segment records; the sink stays the
// owner's and must outlive the recorder or be cleared first.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"
#include "media/flv_tag.h"
#include "recorder/audio_priority.h"
#include "recorder/flv_recorder_sink.h"

class CDataInfo;
class CFlvWriter;

class CFLVRecorder : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // One segment file.
    struct CCacheFileInfo
    {
        std::string m_strName;
        DWORD m_dwStartTime = 0;
        DWORD m_dwDuration = 0;
        DWORD m_dwFileSize = 0;
        // Began with a key frame, or audio only.
        BOOL m_bKey = FALSE;
        BOOL m_bNewStream = FALSE;
        // Closing it closed the window.
        BOOL m_bRemoveAll = FALSE;
        // Its file could not be made: never listed, nothing to delete.
        BOOL m_bFailed = FALSE;
    };

    // How SaveAnotherFile closes the open segment.
    enum { SEGMENT_CHANGE = 0, SEGMENT_PAUSE = 1, SEGMENT_STOP = 2 };
    enum { MAX_STREAM_NUM = 16 };

    CFLVRecorder() = default;
    ~CFLVRecorder() override;

    // strFileName names the index; the segments go into its folder (without
    // a folder, every file name is appended to it). 10008 for an empty name,
    // 10015 while recording. An AAC `audio` is changed in place to the form
    // FLV declares. dwMaxDelay is the publication delay in seconds;
    // dwSegDuration is not used (segments last 2.8 s).
    int Start(const std::string& strFileName, WORD wWidth, WORD wHeight, AudioPriority& audio, DWORD dwSegDuration,
              DWORD dwMaxDelay, const std::string& strUrl, const std::string& strBackUrl);
    // Closes the recording with a last index whose final record is "stop",
    // also from a pause. 10015 when not recording.
    int Stop();
    // Pause closes the open segment (final record "pause"); resuming opens one
    // that begins a new stream. 10015 when already in that state or not
    // recording.
    int Pause(BOOL bPause);
    // Drops the segments not yet published and records on from the oldest
    // one's time as if they had never been recorded. Always 0.
    int ClearAV(DWORD dwReserved);

    // One MP3 frame, or one AAC frame with its 7-byte ADTS header.
    int RecordRawMP3(DWORD dwTimeStamp, CDataPackage& data, WORD wStreamID);
    // One AVC packet without the 5-byte video tag header.
    int RecordRawAVC(DWORD dwTimeStamp, CDataPackage& data, AVCPackageType type, WORD wStreamID);
    int SetAVCConfigure(CDataPackage& data, WORD nStreamID);
    // Only page events are written (as their title and size); the package is
    // not used.
    int RecordRawData(DWORD dwTimeStamp, CDataPackage& data, CDataInfo* pInfo);

    // Video description changes; each rewrites the video metadata.
    void SetVideoParameters(WORD wWidth, WORD wHeight, WORD wThird, BYTE bAs);
    void AsStart(DWORD dwWidth, DWORD dwHeight, DWORD dwReserved);
    void AsStop();
    void NoAV(BOOL bNoAV);
    void VodStart();
    void VodStop();

    // Writes the video metadata, with the extra text when asked and set.
    void SaveVideoMeta(BOOL bWithExtra);
    // Writes strXml as an "onXML" data tag into the open segment.
    void SaveXML(const std::string& strXml);

    // True when the open segment may be closed at this frame.
    BOOL CanSaveAnotherFile(BOOL bKey) const;
    // Closes the open segment and rewrites the index; nFlag SEGMENT_CHANGE
    // opens the next one. bKey comes back TRUE when the window closed.
    void SaveAnotherFile(BOOL& bKey, BOOL bNewStream, int nFlag);
    void SaveRecordIndex(BOOL bKey, int nFlag, BOOL& bRemoveAll, DWORD dwFileSize);

    // Makes the folders of szPath (up to its last '/') below szBase.
    void CheckDir(const char* szBase, const char* szPath);
    // "<id>/<yyyy>_<mm>_<dd>/<name>_<now + dwOffset>.flv", the date of tTime
    // in UTC.
    static std::string CreateRecordFilename(long long llID, long tTime, const std::string& strName,
                                            DWORD dwOffset);

    // Null for none.
    void SetSink(IFLVRecorderSink* pSink) { m_pSink = pSink; }
    // XML added to the video metadata written at a segment change.
    void SetExtraMeta(const std::string& strExtraMeta) { m_strExtraMeta = strExtraMeta; }

private:
    typedef std::list<CCacheFileInfo*> FileList;

    // What the last index write listed, so that a stop during a pause can
    // finish it.
    struct CListedIndex
    {
        DWORD m_dwTotalTime = 0;
        std::vector<CCacheFileInfo> m_records;
    };

    // Moves the recording time on for one media frame; the time stamp is
    // raised to the highest seen.
    void UpdateAudioTime(DWORD dwTimeStamp);
    void UpdateVideoTime(DWORD dwTimeStamp);
    DWORD RaiseTimeStamp(DWORD dwTimeStamp);
    // Writes the AAC configuration taken from the first frame's ADTS header.
    int WriteAACConfig(CDataPackage& data);
    // Writes an audio or video tag: the header bytes, then the payload.
    int WriteTag(TagType tagType, const BYTE* pHeader, DWORD dwHeaderLen, const CDataPackage& payload,
                 WORD wStreamID);
    void OpenSegment(BOOL bKey, BOOL bNewStream);

    // Index writing and segment deletion.
    BOOL WriteIndex(const std::vector<CCacheFileInfo>& records, DWORD dwTotalTime, int nFlag);
    std::string IndexText(const std::vector<CCacheFileInfo>& records, DWORD dwTotalTime, int nFlag) const;
    void PublishBuffered(int nFlag, std::list<std::string>& saved);
    void RemoveOldSegments(std::list<std::string>& removed);
    void ClearLists();
    static void DeleteAll(FileList& files);
    // Text made safe for an XML attribute value.
    static std::string XmlAttribute(const std::string& text);

    CFlvWriter* m_pWriter = nullptr;
    BYTE m_abyAudioHeader[2] = {};
    int m_nAudioHeaderLen = 1;
    BOOL m_bAACConfigWritten = FALSE;
    DWORD m_dwVideoHeight = 0;
    DWORD m_dwVideoWidth = 0;
    DWORD m_dwAsHeight = 0;
    DWORD m_dwAsWidth = 0;
    DWORD m_dwStartTime = 0;
    DWORD m_dwLastTime = 0;
    DWORD m_dwNewStreamTime = 0;
    CDataPackage* m_pAVCConfig = nullptr;
    DWORD m_dwPauseTimeStamp = 0;
    DWORD m_dwPauseTimeInterval = 0;
    BOOL m_bHasVideo = FALSE;
    BOOL m_bVod = FALSE;
    DWORD m_dwLastTimestamp = 0;
    DWORD m_dwLastAudioTime = 0xFFFFFFFF;
    DWORD m_dwLastVideoTime = 0;
    std::string m_strPath;
    std::string m_strRecordIndexFile;
    DWORD m_dwSegDuration = 2800;
    DWORD m_dwKeepSeconds = 5000;
    DWORD m_dwFileStartTime = 0;
    DWORD m_dwLastRemoveallKeyTime = 0;
    DWORD m_dwFileIndex = 0;
    FileList m_listFiles;
    FileList m_listBuffer;
    FileList m_listRemove;
    IFLVRecorderSink* m_pSink = nullptr;
    BOOL m_bAVCConfigChanged = FALSE;
    BOOL m_bAsMode = FALSE;
    BOOL m_bHasVideoBeforeAs = FALSE;
    std::string m_strExtraMeta;
    std::string m_strUrl;
    std::string m_strBackUrl;
    DWORD m_dwTotalSize = 0;
    DWORD m_dwMaxDelay = 0;
    CListedIndex m_lastIndex;
};
