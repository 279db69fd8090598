// The record index reader: loads one recorded session's index file into a
// time-ordered timeline of event records, the sub-recordings with their key
// positions, the screen-share intervals, the pages' animation descriptions
// and the side files; merges the annotation and chat side files when they
// arrive; and answers the timeline queries of playback.
//
//   index  = [declaration] "<conf" *attribute ">" *module "</conf>"
//   module = "<module" name-attribute ">" *element "</module>"
//
// Elements and attributes are found by substring search (record_index_text.h).
// The reader owns every record on its timeline; pairs and records it hands
// out stay valid until the next Parse or Clear. Reference counted, used on
// the thread of the recorded-session source that owns it; no locks.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/types.h"
#include "playback/index/data_time_stamp_pair.h"
#include "playback/index/record_index_text.h"
#include "playback/index/sub_record.h"
#include "playback/reader/data_info.h"
#include "playback/reader/document_info.h"

class CXmlReader : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    class CDocumentPageID
    {
    public:
        DWORD m_dwDocID = 0;
        DWORD m_dwPageID = 0;
    };
    class strltcompare
    {
    public:
        bool operator()(const CDocumentPageID& a, const CDocumentPageID& b) const;
    };
    // A screen share; m_dwStop is already one less than the written stop.
    class CASTime
    {
    public:
        DWORD m_dwStart = 0;
        DWORD m_dwStop = 0;
        DWORD m_dwWidth = 0;
        DWORD m_dwHeight = 0;
    };

    CXmlReader();
    ~CXmlReader() override;

    void Clear();

    // Loads the index file. bKeepVote keeps vote and survey commands;
    // bPageContent takes a page's content from its "content" attribute
    // (else "hls"); bChatFromHeader takes the chat file's name from the
    // header and loads it unchecked (else "chat.xml", when it exists).
    // 0; 10015 no name or a short read, 10005 no file object, 10008 the file
    // cannot be opened or is empty; or the parser's code.
    int Parse(const std::string& strFileName, BOOL bKeepVote, BOOL bPageContent, BOOL bChatFromHeader);
    int ParseXMLFile(std::string& text, BOOL bChatFromHeader);
    // pos is the read position; the header stage leaves it after "<conf ...>".
    int ParseHeader(std::string& text, DWORD& pos, BOOL bChatFromHeader);
    int ParseModule(std::string& text, DWORD& pos);

    // Merges the annotation or chat side file now lying at strPath, at any
    // moment: each of its annotations that play has not passed (dwPlayed,
    // the time of the last media handed out, and the last seek's time), and
    // each chat record from the last seek's time on, passed by play or not,
    // comes in its turn among those not handed out yet, wherever the cursor
    // stands: those behind it first, at once. pHeld, an event taken but not
    // delivered yet, is taken back (and emptied) so that records before it
    // come first. Nothing handed out comes again.
    void NotifyFileDownload(const std::string& strPath, DWORD dwPlayed, CDataTimeStampPair*& pHeld);
    void NotifyFileDownload(const std::string& strPath)
    {
        CDataTimeStampPair* none = nullptr;
        NotifyFileDownload(strPath, 0, none);
    }
    bool IsNotifyFile(const std::string& strPath) const;

    // 0: the first entry; 0xFFFFFFFF: the end; otherwise the first entry with
    // that key (or, when none, the first after it).
    void MoveDataItem2(DWORD dwTimeStamp);
    int Insert2Map(CDataTimeStampPair& pair, DWORD dwStart, DWORD dwStop);

    // Timeline queries. List-filling queries append and never empty.
    int GetNextDataItem(CDataTimeStampPair*& pData);
    void SetDataItemTimeStamp(DWORD dwTimeStamp, CDataTimeStampPair*& pDoc);
    bool IsInAS(DWORD dwTimeStamp, int nType, DWORD* pValue) const;
    bool HaveVideo(BYTE bSkipAS, DWORD dwTimeStamp) const;
    DWORD GetVideoWidth(BYTE bSkipAS, DWORD dwTimeStamp) const;
    DWORD GetVideoHeight(BYTE bSkipAS, DWORD dwTimeStamp) const;
    int GetPageURL(std::list<std::string>& files) const;
    int GetPageURL(std::list<std::string>& files, DWORD dwFrom, DWORD dwTo) const;
    int GetDocXML(std::string& xml, BYTE bWhole) const;
    // The documents are new objects that the caller deletes.
    int GetDocs(std::list<CDocumentInfo*>& docs) const;
    // What is shown at a time: the document of the page in force, the page
    // and the annotations after it that start before the time; dwDocID
    // gets the document's id. Nothing at 0 or without a page in force.
    int GetPageAnnoList(std::list<CDataTimeStampPair*>& items, DWORD dwTimeStamp, DWORD& dwDocID);
    int GetCurLayoutSetList(std::list<CDataTimeStampPair*>& items, DWORD dwTimeStamp);
    int GetLastPage(DWORD dwTimeStamp, std::string& strContent) const;
    int GetPageList(std::list<CPageTimeStampPair>& pages, DWORD dwTimeStamp) const;
    // Null when no sub-recording covers the time (both ends included).
    CSmartPointer<CSubRecord> QuerySubRecordByTimeStamp(DWORD dwTimeStamp, int* pIndex) const;
    bool SubHaveVideo(DWORD dwTimeStamp) const;

    DWORD GetTotalTimeStamp() const { return m_total_timestamp; }
    DWORD GetAudioType() const { return m_audio_type; }
    DWORD GetVideoType() const { return m_video_type; }
    LONGLONG GetStartTime() const { return m_start_time; }
    LONGLONG GetEndTime() const { return m_end_time; }
    const std::string& GetMainFlvFileName() const { return m_flvfilename; }
    DWORD GetMainStartTime() const { return m_main_starttime; }
    bool HaveSubFlv() const { return m_sub_starttime != kNoTime; }
    const std::string& GetSubFileName() const { return m_subflvfilename; }
    DWORD GetSubStartTime() const { return m_sub_starttime; }
    int GetChatFile(std::string& file) const;
    int GetAnnoFile(std::string& file) const;
    // The side files the header names under a name that would leave the
    // index's folder: none of them is read, but the recording lacks them.
    const std::vector<std::string>& GetRefusedSideFiles() const { return m_refusedSideFiles; }
    // The index states no chat of its own but gives the session's span: the
    // chat is fetched from the service for it.
    bool IsHaveNoChatWithRecord() const { return !m_chat_in_header && m_start_time != 0 && m_end_time != 0; }
    bool IsNewVersion() const { return m_ver != 0; }
    bool IsBegin0() const { return m_ver != 4; }
    bool SingleTimeStamp() const { return m_ver == 5; }
    const std::list<CSmartPointer<CSubRecord>>& GetRecords() const { return m_records; }
    const std::list<CVideoKeyTimeStampPos>& GetVideoKeyFrameTimestamp() const { return m_video_keys; }
    const std::string& GetNormalXML() const { return m_normal_xml; }
    const std::string& GetStrStarttime() const { return m_str_starttime; }
    const std::string& GetStrDuration() const { return m_str_duration; }
    const std::string& GetStrStorage() const { return m_str_storage; }
    void GetMultiMediaFiles(std::vector<std::string>& files) const;

private:
    typedef std::multimap<DWORD, CDataTimeStampPair> DataMap;
    static constexpr DWORD kNoTime = 0xFFFFFFFF;

    void ResetHeader();
    // The side file's name when it is safe to join to the index's folder;
    // else none, the name kept among the refused.
    std::string SideFileName(const std::string& name, const char* attribute);
    // Reads a side file and merges its commands under moduleName (see
    // NotifyFileDownload); false when the file cannot be read yet.
    bool MergeSideFile(const std::string& strPath, const std::string& moduleName, DWORD dwPlayed,
                       CDataTimeStampPair*& pHeld);

    // Module readers: text[from, to) is the module's content.
    int ParseDocumentModule(const std::string& text, size_t from, size_t to);
    int ParseASModule(const std::string& text, size_t from, size_t to);
    int ParseVideoKeyModule(const std::string& text, size_t from, size_t to, BYTE bAudio);
    int ParseAnimationSetting(const std::string& text, size_t from, size_t to);
    int ParsePhoto(const std::string& text, size_t from, size_t to);
    int ParseLottery(const std::string& text, size_t from, size_t to);
    int ParseLayout(const std::string& text, size_t from, size_t to);
    int ParseVideoParams(const std::string& text, size_t from, size_t to);
    int ParseMultiRecord(const std::string& text, size_t from, size_t to);
    int ParseBrowserURL(const std::string& text, size_t from, size_t to);
    int ParseCommModule(const std::string& text, size_t from, size_t to, const std::string& moduleName);
    int ParseOneModule(const std::string& text, size_t from, size_t to, const std::string& moduleName);
    // Hands every element that ends inside [from, to) to build, in text
    // order; stops at the first failure and returns it.
    template <class Build>
    int ForEachElement(const std::string& text, size_t from, size_t to, const char* name, ElementForm form,
                       Build build);
    int ParseElements(const std::string& text, size_t from, size_t to, const char* name, ElementForm form,
                      int (CXmlReader::*builder)(const std::string&));

    // Record builders: text is the element from "<" through its end token.
    int CreateDocumentPdu(const std::string& text);
    int CreatePagePdu(const std::string& text, WORD wDocType, DWORD dwDocID);
    int CreateAsPdu(const std::string& text);
    int CreateVideoKeyPdu(const std::string& text, DWORD& dwTimeStamp);
    int CreateDocPageInfo(const std::string& text);
    int CreatePhotoPdu(const std::string& text);
    int CreateLotteryPdu(const std::string& text);
    int CreateLayoutPdu(const std::string& text);
    int CreateVideoParamPdu(const std::string& text);
    int CreateMultiRecordPdu(const std::string& text, std::string& strAnno);
    int CreateBrowerPdu(const std::string& text);
    int CreateCommPdu(const std::string& text, const std::string& moduleName);
    int CreateAnnoPdu(const std::string& text, DWORD dwTimeStamp);
    // Files a record the reader now owns; returns a copy of the filed pair.
    CDataTimeStampPair FileRecord(CDataInfo* pData, DWORD dwStart, DWORD dwStop, const std::string& strContent = {});
    void FileVideoParam(DWORD dwTimeStamp, DWORD dwWidth, DWORD dwHeight, DWORD dwFps);

    static DWORD TypeOf(const DataMap::value_type& entry) { return entry.second.m_pData->m_dwType; }

    std::string m_flvfilename;
    std::string m_subflvfilename;
    std::string m_doc_xml;
    std::string m_header_xml;
    DWORD m_total_timestamp = 0;
    DWORD m_main_starttime = 0;
    DWORD m_sub_starttime = kNoTime;
    BYTE m_novideo = 1;
    DWORD m_video_height = 0;
    DWORD m_video_width = 0;
    BYTE m_ver = 0;
    DataMap m_comm_datas;
    DataMap::iterator m_cur_data;
    // Where the cursor was last placed on the timeline: records before it
    // are past.
    DWORD m_cursor_time = 0;
    // Side-file records filed behind the cursor that are still to come, in
    // time order; they go before the cursor's.
    std::multimap<DWORD, CDataTimeStampPair*> m_late_datas;
    // While a side file merges: where its records were filed.
    std::vector<DataMap::iterator>* m_filed = nullptr;
    std::list<CDataTimeStampPair> m_photo_datas;
    std::list<CDataTimeStampPair> m_videoparam_datas;
    CDataTimeStampPair* m_pending_photo = nullptr;
    CDataTimeStampPair* m_pending_videoparam = nullptr;
    std::list<CVideoKeyTimeStampPos> m_video_keys;
    DWORD m_audio_type = 2;
    DWORD m_video_type = 7;
    std::map<CDocumentPageID, std::string, strltcompare> m_page_slides;
    std::list<CASTime> m_as_times;
    std::list<std::string> m_side_files;
    std::string m_annofile;
    std::string m_chatfile;
    std::vector<std::string> m_refusedSideFiles;
    BYTE m_chat_in_header = 1;
    // Set once a chat file has been merged, so another notice adds nothing.
    BYTE m_chat_merged = 0;
    BYTE m_keep_vote = 0;
    std::list<CSmartPointer<CSubRecord>> m_records;
    BYTE m_page_content = 0;
    std::string m_normal_xml;
    std::unique_ptr<CDataInfo> m_pending_anno;
    LONGLONG m_start_time = 0;
    LONGLONG m_end_time = 0;
    std::string m_str_starttime;
    std::string m_str_duration;
    std::string m_str_storage;
};
