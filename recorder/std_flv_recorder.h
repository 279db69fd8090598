// Records one followed live session into a folder: audio and H.264 video as
// FLV (one file, or segments of a given length with generated names), the
// session's events as a "conf" record index and side files beside it.
//
// Three clocks, 32-bit milliseconds unless said: the media clock of the
// caller's time stamps; the record clock (m_dwLastTime), milliseconds of
// recording since the first media packet with paused time removed, at which
// every tag and event is written; and wall-clock seconds for the index's
// start, end and pause times.
//
// The owner's thread drives it: no thread, timer or lock of its own.
#pragma once

#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"
#include "media/flv_tag.h"
#include "playback/index/xml_reader.h"
#include "playback/reader/data_info.h"
#include "recorder/audio_priority.h"
#include "recorder/record_event_xml.h"
#include "rtmp/flv_writer.h"

class CSTDFLVRecorder : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    static constexpr DWORD OS_NONE = 0xFFFFFFFF;

    // One pause of the recording, in wall-clock seconds; end 0 while it lasts.
    class CPauseTime
    {
    public:
        time_t begin = 0;
        time_t end = 0;
    };

    // A document or page record and the record time it was taken at.
    class CDP
    {
    public:
        std::unique_ptr<CDataInfo> m_pInfo;
        std::string m_strExtra;  // extra attributes of a page element
        DWORD m_dwTimeStamp = 0;
    };

    // A photo shown in place of video, from m_dwStart until m_dwStop (0
    // while shown), both record times.
    class CPhotoInfo
    {
    public:
        CPhotoData m_photo;
        DWORD m_dwStart = 0;
        DWORD m_dwStop = 0;
        BYTE m_md5[16] = {};
    };

    // Page animations are keyed as the record index reader keys them.
    using CDocumentPageID = CXmlReader::CDocumentPageID;
    using strltcompare = CXmlReader::strltcompare;

    CSTDFLVRecorder() = default;
    ~CSTDFLVRecorder() override;

    // Lifecycle.
    //
    // strRecordFileName names the index file ("….xml"; a "….flv" name works
    // too) with at least one folder: under the record folder with
    // bRecordFolder, else as it stands. dwSegmentMinutes 0 records one FLV
    // file, otherwise segments of that many minutes (at least one). An AAC
    // format is changed in the caller's description to 44 kHz 16-bit stereo.
    // 0; 10008 for an empty name, one without a folder or one that leaves
    // its folder; 10015 while recording; 10007; or the FLV writer's result
    // (the recorder then stays started until Stop).
    int Start(const std::string& strName, const std::string& strConfID, const std::string& strRecordFileName,
              WORD nVideoWidth, WORD nVideoHigh, AudioPriority& audioPriority, BOOL bRecordFolder,
              DWORD dwSegmentMinutes);
    // 10015 when not recording.
    int Stop();

    // Media.
    //
    // One audio frame of stream 0 (for AAC an ADTS frame, whose header is
    // taken off the caller's package).
    int RecordRawMP3(DWORD dwTimeStamp, CDataPackage& data, DWORD dwStreamID);
    // An AVC decoder configuration record; written before the next key frame.
    int SetAVCConfigure(CDataPackage& data);
    // Length-prefixed NAL units of one frame; inter frames wait for a key frame.
    int RecordRawAVC(DWORD dwTimeStamp, CDataPackage& data, AVCPackageType type);
    int SetVideoParameters(WORD dwWidth, WORD dwHeight, WORD dwFPS);
    // A screen share period; its pictures come through RecordRawAVC.
    int AsStart(DWORD dwWidth, DWORD dwHeight, DWORD dwFPs);
    int AsStop();
    // bPlay 0 pauses, non-zero resumes; dwTimeStamp 0 takes the tick count,
    // which must then be the media clock too.
    int Pause(BOOL bPlay, DWORD dwTimeStamp);
    // Throws away what was recorded since the current page began; both
    // handles must be OS_NONE.
    int ClearAV(DWORD dwFileHandle, DWORD dwBlockID, DWORD dwCurrent);
    // Later audio tags carry the new format; 10001 for AAC, whose
    // configuration is in the file already.
    int SetAudioPriority(AudioPriority& audioPriority);
    int AudioChange(AudioPriority& audioPriority);

    // Events.
    //
    // A timed event record of the session at its media time stamp; for a
    // page the data is its SWF, for a photo its JPEG bytes. 10002 before
    // Start, 10015 while paused, else the result of its kind (10008 for a
    // text that cannot be read); kinds not kept are taken with 0.
    int RecordRawData(DWORD dwTimeStamp, CDataPackage& data, CDataInfo* pInfo);
    // A recorded page's title (byType 1) or address (byType 2) changed.
    int UpdatePageInfo(DWORD dwFileHandle, DWORD dwBlockID, const std::string& strInfo, BYTE byType);
    // Forgets every document and page record.
    int ClearDP();

    // Whole seconds recorded.
    DWORD GetRecordTime() const { return m_dwLastTime / 1000; }
    // The size of the file at strPath; 0 when it cannot be opened.
    static DWORD GetFileLength(const std::string& strPath);
    // "<number>/sbr/<yyyy_mm_dd>/<name>_<offset + now>/record.xml": a record
    // file name for Start with bRecordFolder.
    static std::string CreateRecordFilename(unsigned long long number, time_t t, const std::string& strName,
                                            DWORD dwOffset);

private:
    // Lifecycle and segments.
    void CheckDir(const std::string& strBase, const std::string& strPath);
    int CreateMetaData();
    void UpdateMetaData();
    int SaveAnotherRecordFile(BOOL bFinal);
    void GetFlvFileName(DWORD dwNumber, std::string& strName);
    void ResetModules();

    // Media.
    // Record time since dwSince; 0 for a later time.
    DWORD Elapsed(DWORD dwSince) const;
    // The record time of a media time stamp, before the record clock's
    // never-back rule.
    DWORD RecordTime(DWORD dwTimeStamp) const;
    void RemoveGap(DWORD dwTimeStamp);
    void NoteAVStart(DWORD dwTimeStamp);
    int WriteAACConfigure(CDataPackage& data);
    // One tag at the record time: the header bytes, then the caller's data.
    int WriteTag(TagType type, const BYTE* header, DWORD dwHeaderLen, CDataPackage* data, DWORD* pdwPos);
    void CheckAudioSplit();
    void CheckKeyFrameSplit();
    int WriteKeyFrame(CDataPackage& data);
    void SetVideoParameters_i(WORD wWidth, WORD wHeight, WORD wFps, BYTE bAS);
    void RewindRecordFiles();

    // Events, index and side files.
    static constexpr char kDocumentModule[] = "<module name =\"document\">";
    static constexpr char kAnimationSettingModule[] = "<module name=\"animationsetting\">";

    // Where the walk over the document and page records stands.
    struct CDocumentWalk
    {
        DWORD lastKind = 255;  // DATA_DOCUMENT, DATA_PAGE, or 255 before the first
        DWORD lastElementTime = 0;
        DWORD documentID = OS_NONE;
        DWORD lastPageTime = 0;
    };

    int RecordDocument(const CDataInfo& info);
    int RecordPage(DWORD dwTimeStamp, CDataPackage& data, const CDataInfo& info);
    void TakePageCheckpoint(DWORD dwTimeStamp);
    void WritePageFiles(CDataPackage& data, const CDataInfo& info, CDP& dp);
    int RecordAnno(DWORD dwTimeStamp, const std::string& strAnno);
    int RecordAnno_i(DWORD dwTime, const std::string& strCommand);
    int RecordFreePen(const std::string& strCommand, const std::string& strFlag);
    void RecordFreePenCommand();
    int RecordVote(DWORD dwTimeStamp, const std::string& strVote);
    int RecordSurvey(DWORD dwTimeStamp, const std::string& strSurvey);
    // The text with its time replaced by ours, closed by closing.
    int RecordPoll(const std::string& strXml, const char* closing, std::string& module);
    int RecordAction(DWORD dwTimeStamp, const std::string& strAction);
    int RecordLiveText(DWORD dwTimeStamp, const std::string& strText);
    int RecordPhoto(DWORD dwTimeStamp, CDataPackage& data, CPhotoData* pInfo);
    // 10011 when no shown photo has the digest.
    int CheckSavePhoto(const BYTE* pDigest, std::string& strName);
    int RecordLottery(DWORD dwTimeStamp, CDataInfo* pInfo);
    int RecordLayout(DWORD dwTimeStamp, CDataInfo* pInfo);
    int RecordBrowserURL(DWORD dwTimeStamp, CDataInfo* pInfo);
    int RecordBDInfo(DWORD dwTimeStamp, CDataInfo* pInfo);
    int RecordChat(DWORD dwTimeStamp, CDataInfo* pInfo);
    void SaveAnimation(DWORD dwDocID, DWORD dwPageID, const std::string& strAnimation);
    // One side file, unless one of the same length is there.
    int WriteData(const std::string& strPath, const std::string& strData);
    void SaveRecordEvent(BOOL bForce);
    void SaveSingleEvent(DWORD dwTimeStamp, const std::string& strID);
    // Keeps a copy of the segment's event index for a rewind to this page.
    void SaveXMLWriter();
    void CheckSaveXML();
    int WriteDocumentXML(BOOL bFinal);
    // One document or page element; 10015 for a record out of place.
    int WriteDPXML(DWORD dwTimeStamp, const CDataInfo* pInfo, const std::string& strExtra, CDocumentWalk& walk);
    void WriteDataIndex(BOOL bFinal);
    int SavePhotoXML(BOOL bFinal, std::string& strXml);
    std::string PauseModule();
    static void AppendModule(std::string& xml, const std::string& module);
    void SaveRecordXML(const std::string& strEventXml, DWORD dwFileSize, BOOL bFinal);
    void CloseChatGroup();
    void WriteAnnoPart();
    void WriteChatPart();

    std::string m_strConfID;
    std::string m_strName;
    std::string m_strRecordPath;
    std::string m_strFlvFileName;
    std::string m_strXmlFileName;
    time_t m_tStartTime = 0;
    time_t m_tAVStartTime = 0;
    std::unique_ptr<CFlvWriter> m_pWriter;
    std::unique_ptr<CRecordEventXml> m_xml_writer;
    std::unique_ptr<CRecordEventXml> m_pSavedXmlWriter;
    DWORD m_dwMetaPos = 0;
    DWORD m_dwMetaLen = 0;
    BYTE m_byAudioType[2] = {};
    int m_nAudioTypeLen = 1;
    bool m_bAACConfigWritten = false;
    DWORD m_dwStartTime = 0;
    DWORD m_dwVideoWidth = 0;
    DWORD m_dwVideoHeight = 0;
    DWORD m_dwStartAVTime = 0;
    DWORD m_dwLastAVTime = 0;
    DWORD m_dwLastAudioTime = 0;
    DWORD m_dwLastAudioRecordTime = 0;
    DWORD m_dwLastAVTimeStamp = 0;
    DWORD m_dwLastTime = 0;
    std::string m_strDocumentModule;
    std::string m_strAnnotationModule;
    std::string m_strFreePen;
    std::string m_strAnnoPartXML;
    std::string m_strChatXML;
    std::string m_strChatPartXML;
    std::string m_strChatGroupXML;
    std::string m_strChatCensorXML;
    DWORD m_dwChatGroupTime = 0;
    std::string m_strAnnoPartFile;
    std::string m_strChatPartFile;
    DWORD m_dwAnnoPartCount = 1;
    DWORD m_dwChatPartCount = 1;
    std::string m_strVoteModule;
    std::string m_strSurveyModule;
    std::string m_strDocumentActionModule;
    std::string m_strASModule;
    std::string m_strVideoKeyModule;
    std::string m_strAnimationSettingModule;
    std::string m_strLiveText;
    std::string m_strLiveTextFile;
    std::string m_strAnnoFile;
    std::string m_strChatFile;
    std::string m_strLotteryModule;
    std::string m_strVideoParamModule;
    std::string m_strLayoutModule;
    std::string m_strBrowserModule;
    std::string m_strMultiRecordModule;
    std::unique_ptr<CDataPackage> m_pAVCConfigure;
    DWORD m_dwCurrentPageID = OS_NONE;
    DWORD m_dwCurrentDocID = OS_NONE;
    WORD m_wStep = 0;
    DWORD m_dwLastDocID = OS_NONE;
    DWORD m_dwLastDocType = 255;
    DWORD m_dwPauseTimeStamp = 0;
    DWORD m_dwPauseTimeInterval = 0;
    int64_t m_qwResumeTick = 0;
    bool m_bGotKey = false;
    bool m_bGotAudio = false;
    bool m_bNoVideo = true;
    DWORD m_dwCurrentPageTimeStamp = OS_NONE;
    DWORD m_dwPageLastTime = 0;
    DWORD m_dwPagePauseInterval = 0;
    DWORD m_dwFilePos = 0;
    DWORD m_dwPageFilePos = OS_NONE;
    DWORD m_dwPageFileCount = 0;
    DWORD m_dwPageAnnotationLen = 0;
    DWORD m_dwPageVoteLen = 0;
    DWORD m_dwPageSurveyLen = 0;
    DWORD m_dwPageASLen = 0;
    DWORD m_dwPageDocumentActionLen = 0;
    WORD m_wVideoWidth = 0;
    WORD m_wVideoHeight = 0;
    WORD m_wSavedVideoWidth = 0;
    WORD m_wSavedVideoHeight = 0;
    bool m_bVideoParamPending = false;
    bool m_bAVCConfigWritten = false;
    DWORD m_dwNextAnnoTime = 0;
    std::list<std::unique_ptr<CDP>> m_dps;
    std::list<std::unique_ptr<CPhotoInfo>> m_photos;
    bool m_bShowPhoto = false;
    DWORD m_dwASWidth = 0;
    DWORD m_dwASHeight = 0;
    DWORD m_dwASStartWidth = 0;
    DWORD m_dwASStartHeight = 0;
    DWORD m_dwASFps = OS_NONE;
    bool m_bASStarted = false;
    bool m_bFirstDocument = false;
    DWORD m_dwASStartTime = OS_NONE;
    DWORD m_dwLastAVCConfigTime = 0;
    DWORD m_dwAudioCodec = 0;
    time_t m_tNextSaveXML = 0;
    std::map<CDocumentPageID, std::string, strltcompare> m_animations;
    DWORD m_dwDocStopTime = OS_NONE;
    std::list<CPauseTime> m_pauses;
    DWORD m_dwStorageSize = 0;
    DWORD m_dwRecordStartTime = 0;
    DWORD m_dwPageRecordStartTime = 0;
    DWORD m_dwFileCount = 0;
    AudioPriority m_audioPriority;
    bool m_bMultiRecord = false;
    DWORD m_dwSegmentTime = 0;
    DWORD m_dwLayout = OS_NONE;
    DWORD m_dwVideoChangeTime = OS_NONE;
    DWORD m_dwPageMultiRecordLen = 0;
    DWORD m_dwLastVideoTimeStamp = 0;
    DWORD m_dwLastAudioIndexTime = 0;
    std::vector<DWORD> m_fileStartTimes;
    std::vector<std::string> m_fileNames;
};
