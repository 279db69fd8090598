// The playback reader interface every recorded-session source implements,
// its callbacks, and the page index it hands to the player. A reader lives
// on the thread that made it and calls its sink there; the player owns the
// reader and deletes it through the interface.
#pragma once

#include <list>
#include <string>

#include "base/types.h"
#include "media/flv_tag.h"
#include "playback/reader/document_info.h"
#include "playback/reader/flv_data.h"

// One page shown: when (ms) and its title.
struct CDocumentPageItem
{
    DWORD dwTimeStamp = 0;
    char szTitle[1024] = {};
};

// One entry of the page index; the reader owns pPageItems.
struct CDocumentPageInfo
{
    char szDocName[1024] = {};
    DWORD dwDocType = 0;
    DWORD dwDocHandle = 0;
    DWORD dwPageNumber = 0;
    CDocumentPageItem* pPageItems = nullptr;
};

class IDFlvReaderSink
{
public:
    // 0 when the recording is ready, else the error; the document list is
    // valid only during the call.
    virtual void OnInit(int nResult, WORD wAudioNum, WORD wVideoNum, WORD wWidth, WORD wHeight,
                        DWORD dwTotalTimeStamp, const std::list<CDocumentInfo*>* pDocs, FlvSoundType soundType,
                        FlvVideoCodec videoCodec) = 0;
    // A batch of due units in delivery order; may be empty.
    virtual void OnPackage(const std::list<CFlvData>& listData) = 0;
    // The recording is handed over up to that time (ms), though no unit
    // lies there: through a stretch without media or events play runs on
    // with the reader's clock. Not said while the reader waits for data.
    virtual void OnReached(DWORD /*dwTimeStamp*/) {}
    // The recording has been delivered to its end, at that time (ms).
    virtual void OnStop(DWORD dwTimeStamp) = 0;
    virtual void OnNewDoc(const CDocumentInfo* /*pDoc*/) {}
    // A fault of the reader's with a file of the recording, said once per
    // file and code.
    virtual void OnStatus(int /*nStatus*/) {}
    // Play cannot go on for a fault the reader said: it ends there, as OnStop.
    virtual void OnStopForFault(int /*nStatus*/, DWORD dwTimeStamp) { OnStop(dwTimeStamp); }
    // The array stays the reader's.
    virtual void OnDocIndex(const CDocumentPageInfo* /*pInfo*/, DWORD /*dwCount*/) {}
    // Delivery resumed by the reader itself after a pause.
    virtual void OnPlay() {}
    virtual int OnGetAudioQueueLen() { return 0; }

protected:
    ~IDFlvReaderSink() = default;
};

class IDFlvReader
{
public:
    // The reader answers once through OnInit, now or when preparing ends.
    virtual int Init(DWORD dwIndex, BOOL bDocByData, BOOL bDocBySWF) = 0;
    virtual int Start(DWORD dwSecPackageWhenStart, BOOL bAddAdtsHeader, BOOL bAllAtOnce) = 0;
    virtual int Pause(BOOL bPause) = 0;
    virtual int Stop() = 0;
    virtual int Skip(DWORD dwTimeStamp, DWORD& dwRealTimeStamp) = 0;
    virtual int QueryTimestamp(DWORD dwTimeStamp, DWORD& dwKeyTimeStamp, DWORD& dwPos) = 0;
    virtual int QueryDocumentXML(std::string& strXML, BOOL bWholeConf) = 0;
    virtual int SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealTimeStamp, std::list<CFlvData>& listData) = 0;
    virtual int SkipByGetGroupVideoNeedAVG(DWORD dwTimeStamp, DWORD& dwRealTimeStamp, std::list<CFlvData>& listData,
                                           bool /*bNeedAVG*/)
    {
        return SkipByGetGroupVideo(dwTimeStamp, dwRealTimeStamp, listData);
    }
    // What a seek to the time shows at once: the layout in force (a local
    // source adds the page in force and its annotations so far). Asked
    // right after the seek; the reader's events then leave out what it
    // showed, until the next seek.
    virtual int GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& listData) = 0;
    // The array stays the reader's.
    virtual int GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwCount) = 0;
    virtual int Speed(float fSpeed) = 0;
    // Hands over at once what the lead reaches now (after a seek, a start
    // or a change of speed), as far as the data at hand goes, not at a
    // later turn of the application's thread, which may be busy then.
    virtual void HandDue() {}
    virtual int NotifyXmlOK() { return RV_OK; }
    virtual int CloseVideo(BYTE /*bClose*/) { return RV_OK; }
    virtual ~IDFlvReader() = default;
};
