// Reads a recording that lies in a local folder: the record index, the main
// FLV data (one file, or the segment files of its sub-recordings read as one
// stream), an optional sub FLV and the document page files. Hands out timed
// units in index-time order, serves the pages, and seeks on a key index
// built from the record index (or grown while playing).
//
// Two time bases: FLV tag times, and the index timeline, where a main tag
// stands at its tag time plus the main FLV's start and a sub tag at its tag
// time plus the sub FLV's start. A tag's time is where it stands on its
// file's timeline: a break of the recorder's clock is bridged. Times are
// 32-bit milliseconds; kNone (0xFFFFFFFF) means none and compares greater
// than every real time.
//
// Owned by value by the playback reader facade and used on its thread (the
// key index retry timer fires there too); no locks.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "playback/index/data_time_stamp_pair.h"
#include "playback/index/sub_record.h"
#include "playback/index/xml_reader.h"
#include "playback/reader/document_info.h"
#include "playback/reader/flv_data.h"
#include "playback/reader/shown_at_seek.h"
#include "playback/reader/tag_timeline.h"

class CLocalPlayback : public CReferenceControlT<CSingleThreadMutexWrapper>, public CTimerWrapperSink
{
public:
    // An AVC sequence header of the main data and the key time it was read for.
    class CAVCConfigureTime
    {
    public:
        DWORD m_dwTime = 0;
        CSmartPointer<CKVFlvTag> m_tag;
    };

    static constexpr DWORD kNone = 0xFFFFFFFF;

    CLocalPlayback();
    ~CLocalPlayback() override;

    // Opening and the key index.
    //
    // Opens the recording of the index file strXMLFile. bVOD and
    // bOnlyGetData are the facade's modes (either keeps votes); bMobile
    // changes nothing here; bPageContent and bChatFromHeader go to the index
    // parser; with bNeedAllFiles every
    // segment file must be there. 0; 10015 for a path without folder or a
    // missing segment; 10008 for a media file name that would leave the
    // folder; else the index parser's or the FLV reader's result.
    int Init(const std::string& strXMLFile, BOOL bVOD, BOOL bOnlyGetData, BOOL bMobile, BOOL bPageContent,
             BOOL bChatFromHeader, BOOL bNeedAllFiles);
    int BuildAVIndex();
    // Retried every second until every segment file is there or playback
    // has started.
    int BuildAVIndex_MultiRecord();
    void OnTimer(CTimerWrapper* pTimer) override;
    int BuildAVCConfigures();
    // Writes the key list beside the index ("record.xml" gives
    // "record.idx"): 8 bytes a key, time then position, little-endian, at
    // most 2048 keys. 0 (nothing written for no keys) or 10001.
    int SaveAVIndex();
    // Back to the start of the recording, pending units dropped.
    int Reset();
    // Places the index's data cursor for the FLV time dwTime.
    int SeekData(DWORD dwTime);

    void SetGetPageData(BOOL bGetPageData) { m_bGetPageData = bGetPageData ? 1 : 0; }
    // ADTS headers are only for AAC; refused (logged) for other audio.
    void SetAddAdtsHeader(BOOL bAdd);
    void SetStart(BOOL bStart) { m_bStart = bStart ? 1 : 0; }
    DWORD GetTotalTimeStamp() const { return m_xml_reader.GetTotalTimeStamp(); }
    DWORD GetAudioType() const { return m_xml_reader.GetAudioType(); }
    DWORD GetVideoType() const { return m_xml_reader.GetVideoType(); }
    WORD GetAudioNum() const { return m_xml_reader.HaveSubFlv() ? 2 : 1; }
    WORD GetVideoNum(DWORD dwTime) const { return m_xml_reader.HaveVideo(0, dwTime) ? 1 : 0; }
    DWORD GetVideoWidth(DWORD dwTime) const { return m_xml_reader.GetVideoWidth(!m_bOnlyGetData, dwTime); }
    DWORD GetVideoHeight(DWORD dwTime) const { return m_xml_reader.GetVideoHeight(!m_bOnlyGetData, dwTime); }
    int GetDocXML(std::string& xml, BOOL bWhole) const { return m_xml_reader.GetDocXML(xml, bWhole); }

    // Delivery.
    //
    // The next unit in index-time order: on equal times the index item, then
    // the main tag, then the sub tag. 0; 10001 when every stream has ended;
    // the main reader's failure once, when the main data ends.
    int GetNextDataPackage(CFlvData& data);
    // One FLV tag body to a unit; 10001 when it is not to be delivered (an
    // AAC sequence header taken in ADTS mode, no ADTS header possible, a
    // body too short for its kind).
    int Assign(CFlvData& data, DWORD dwTimeStamp, TagType type, WORD wStream, CDataPackage& body);
    // One index item to a data unit, with the photo's (or, in data mode, the
    // page's) file. 0; 10015 without a record; 10001 for an empty page image.
    int DataChange(const CDataTimeStampPair& dt, CFlvData& data);
    // The first pending page once its time is at or before dwTimeStamp; the
    // page leaves the list whatever the result. 10001 when none is due.
    int GetNextPagePackage(CFlvData& data, DWORD dwTimeStamp);
    // The documents (new objects the caller deletes) and, with pages and at
    // least one document, a page unit at time 0 for every pending page.
    int GetDocuments(std::list<CDocumentInfo*>& docs, std::list<CFlvData>* pages);
    // A page cache unit holding the file's bytes or, without page data, its
    // path. 10001 when the file cannot be read.
    int GetFileData(const std::string& strFile, CFlvData& data, DWORD dwFileHandle, DWORD dwBlockId,
                    DWORD dwTimeStamp);
    // A page file's bytes; a ".png" page may lie on disk as name + ".1".
    // 10011 when neither opens.
    int GetPageData(const std::string& strFile, std::string& content);
    // What a seek to the time shows: the page in force in its document,
    // with its annotations so far, then the layout in force. The data
    // cursor then passes over what it showed.
    int GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& data);
    int GetPageList(std::list<CPageTimeStampPair>& pages, DWORD dwTimeStamp) const
    {
        return m_xml_reader.GetPageList(pages, dwTimeStamp);
    }

    // Seeking. Requested and key times are FLV times.
    //
    // Moves delivery to the key frame from which dwTimeStamp can be played
    // and reports its time in dwKeyTime (not written when no position was
    // found). With pList the video frames from the key frame up to the
    // requested time are returned there, the AVC configuration in force in
    // front; without it, that configuration comes as the next unit. 0, or
    // 10001 before Init. `data` is not written.
    int Skip(DWORD dwTimeStamp, DWORD& dwKeyTime, CFlvData& data, std::list<CFlvData>* pList, bool needavg);
    int SeekAV(DWORD dwTimeStamp, DWORD& dwKeyTime, std::list<CFlvData>* pList, bool needavg);
    int SeekSub(DWORD dwKeyTime);
    // The AVC configuration in force at a time, or null.
    CKVFlvTag* GetAVCConfigure(DWORD dwTime);
    // The key frame times on either side of a time; 10001 when a scan ran to
    // the end of the data.
    int QueryKeyFrameTimeStamp(DWORD dwTime, DWORD& dwPrev, DWORD& dwNext);

private:
    // Where a page or photo file of the index lies; false for a name that
    // would leave the recording's folder.
    bool RecordPath(const std::string& name, std::string& path) const;
    // Key positions are checked before use: one outside the main data
    // would start reading in the middle of nowhere.
    void DropKeysOutsideData();
    // The key index holds the keys' times as the recorder stamped them. A
    // key more than a step off where the keys before it lead, back, or on
    // and past the recording's end, lies after a break of the recorder's
    // clock: it goes on from the keys before, as its tags do while playing.
    void PlaceKeys();
    DWORD MainDataLength() const;
    // The recording's length in the main file's own time.
    DWORD MainTimelineLength() const;
    // Reads the next main tag; null at the end of the data.
    CSmartPointer<CKVFlvTag> ReadMainTag();
    // The same, placed on its file's timeline: the tags played or sought.
    CSmartPointer<CKVFlvTag> PlayMainTag();
    CSmartPointer<CKVFlvTag> PlaySubTag();
    // Moves the main reader; its timeline counts from the tags there, or,
    // at a key frame of the key index, from the key's time.
    void SeekMain(DWORD dwPos, DWORD dwKeyTime = kNone);
    // The first AAC sequence header of the main data.
    void FindAACConfigure();
    // Seek steps: the frames from the key frame up to dwTimeStamp into
    // pList, and the file's first AVC configuration in front of it.
    void CollectGroup(DWORD dwTimeStamp, DWORD& dwKeyTime, std::list<CFlvData>& list, bool& bGotConfigure);
    void PrependFirstConfigure(DWORD dwTimeStamp, std::list<CFlvData>& list);
    int ScanForKey(DWORD dwTimeStamp, DWORD t0, bool bAudioMode, DWORD& dwKeyTime, std::list<CFlvData>* pList);
    // Units made here. DeliverMainTag gives the pending configuration, else
    // the pending main tag.
    int DeliverMainTag(CFlvData& data);
    void ShareEvent(CFlvData& data, DWORD dwType, DWORD dwWidth, DWORD dwHeight);

    CXmlReader m_xml_reader;
    std::string m_strRecordDir;
    std::string m_strXMLFile;
    CDataTimeStampPair* m_current_data = nullptr;
    // What GetPageAnnoByTimeStamp showed since the data cursor last moved.
    CShownAtSeek m_shownAtSeek;
    std::list<CVideoKeyTimeStampPos> m_listVideoKeys;
    DWORD m_dwMainStartTime = 0;
    std::unique_ptr<CFlvReader> m_reader;
    CFlvReader m_subReader;
    DWORD m_dwMainDataPos = kNone;
    DWORD m_dwSubDataPos = kNone;
    DWORD m_dwSubStartTime = kNone;
    DWORD m_dwCurrentMainTime = 0;
    DWORD m_dwCurrentSubTime = kNone;
    DWORD m_dwCurrentDataTime = kNone;
    CSmartPointer<CKVFlvTag> m_subTag;
    CSmartPointer<CKVFlvTag> m_mainTag;
    CTagTimeline m_mainTimeline;
    CTagTimeline m_subTimeline;
    std::string m_strAACConfigure;
    BYTE m_bAddAdtsHeader = 0;
    int m_nAudioTagHeaderLen = 1;
    BYTE m_bVOD = 0;
    BYTE m_bHaveVideo = 0;
    BYTE m_bHaveAVIndex = 0;
    DWORD m_dwLastPos = 0;
    DWORD m_dwLastKeyTimeStamp = 0;
    std::list<CPageTimeStampPair> m_listPages;
    BYTE m_bOnlyGetData = 0;
    BYTE m_bWaitVideoKey = 0;
    BYTE m_bASStopPending = 0;
    BYTE m_bASStartPending = 0;
    std::list<CAVCConfigureTime> m_listAVCConfigures;
    CTimerWrapper m_timer;
    CSmartPointer<CKVFlvTag> m_pendingAVCConfigure;
    BYTE m_bGetPageData = 1;
    BYTE m_bStart = 0;
};
