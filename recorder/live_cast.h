// The relay client: asks the service where a live session runs (its XML
// interface, then the load balancer's ping), joins it over RTMP as the
// hidden user "fakeclient" and turns what the session delivers, and the
// document pages its fetchers download, into playback records for an
// IDFlvReaderSink.
//
// No thread or lock of its own: made, driven and destroyed on one framework
// thread with a message loop, where its requests, session and timers call
// back. It owns its requests, its session and one CDocRequestMgr per
// document; the sink is not owned.
#pragma once

#include <list>
#include <map>
#include <string>

#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "base/tick.h"
#include "base/time_value_wrapper.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "http/http_request.h"
#include "media/flv_tag.h"
#include "playback/reader/dflv_reader.h"
#include "recorder/on_live_cast.h"
#include "rtmp/kv_rtmp_cli_session_sink_base.h"

class CDocRequestMgr;
class CDocumentInfo;

class CLiveCast : public IOnLiveCast,
                  public IHttpRequestSink,
                  public CKVRtmpCliSessionSinkBase,
                  public CTimerWrapperSink
{
public:
    // The waits before another ping, and the clock of the session time and
    // the flood check; tests shorten and drive them.
    struct Timings
    {
        DWORD (*tick)() = get_tick_count;
        CTimeValueWrapper pingFailed{10L};
        CTimeValueWrapper pingRefused{20L};
        CTimeValueWrapper pingBeforeStart{60L};
        CTimeValueWrapper docInfoRetry{2L};
    };

    // Status values reported through OnStatus (kStatusStopped through OnStop).
    static constexpr int kStatusIdle = 0;
    static constexpr int kStatusNotStarted = 1;  // the load balancer's reason 100
    static constexpr int kStatusLive = 2;
    static constexpr int kStatusBroadcastStopped = 3;
    static constexpr int kStatusStopped = 4;

    explicit CLiveCast(IDFlvReaderSink* pSink);
    ~CLiveCast() override;
    CLiveCast(const CLiveCast&) = delete;
    CLiveCast& operator=(const CLiveCast&) = delete;

    // Set before Init.
    void SetTimings(const Timings& timings) { m_timings = timings; }

    // IOnLiveCast.
    int Init(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
             ServiceType nSelfType, const std::string& strSelfConfID, const std::string& strXMLAPIAddress,
             const std::string& strIDCID) override;
    int InitByAlb(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                  ServiceType nSelfType, const std::string& strSelfConfID, const std::string& strSrcAlbAddress,
                  const std::string& strIDCID, const std::string& strMainIDC, BOOL bCallbackCache) override;
    int Start(DWORD dwInitTime) override;
    int Stop() override;

    // IHttpRequestSink: the conference-information query and the ping.
    void OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data) override;

    // CKVRtmpCliSessionSinkBase.
    void OnConnect(int nResult) override;
    void OnPlay(int nResult) override;
    void OnPublish(int nResult, const std::string& details) override;
    void OnRecvAVData(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp) override;
    void OnStop(int nResult) override;
    void OnMetaData(CRtmpNotify* pNotify, DWORD dwTimeStamp) override;
    void OnAnnotation(const std::string& strAnno, DWORD dwTimeStamp) override;
    void OnDocSwitch(DWORD dwDocID, DWORD dwType, const std::string& strText) override;
    void OnBroadcastStatus(DWORD dwStatus) override;
    void OnVideoSize(DWORD dwWidth, DWORD dwHeight) override;

    // CTimerWrapperSink: the retry timer.
    void OnTimer(CTimerWrapper* timer) override;

    // Reports of the document fetchers.
    void OnDocInfo(CDocumentInfo* pDoc);
    void OnGetPage(DWORD dwFileHandle, DWORD dwBlockID, CDataPackage& data, DWORD dwWidth, DWORD dwHeight);
    BOOL IsCallbackCache() const { return m_bCallbackCache; }

    // The relay's user id: each byte of the self conference id in decimal
    // (two digits below 100, else three), at most 14 digits.
    static std::string MakeUserID(const std::string& strSelfConfID);

private:
    // Set-up, load balancer and join.
    int CheckIDs(LONGLONG llSiteID, const std::string& strConfID, LONGLONG llSelfSiteID,
                 const std::string& strSelfConfID) const;
    void StoreIDs(LONGLONG llSiteID, ServiceType nType, const std::string& strConfID, LONGLONG llSelfSiteID,
                  ServiceType nSelfType, const std::string& strSelfConfID, const std::string& strIDCID);
    void CheckConfInfo();
    void PingAlb();
    void JoinConference(const std::string& strUrl);
    std::string PingQuery(const std::string& strMainIDC) const;
    void OnConfInfo(const std::string& strXml);
    void OnPingResult(const std::string& strXml);
    void SchedulePing(const CTimeValueWrapper& interval);
    void SetStatus(int nStatus);
    DWORD Now() const { return m_timings.tick(); }

    // Records.
    bool Gated() const { return m_pSink == nullptr || m_nStatus == kStatusStopped; }
    void Deliver(CFlvData&& data);
    void DeliverEvent(const CDataInfo& info);
    int Assign(CFlvData& data, DWORD dwTimeStamp, TagType type, WORD wStreamID, CDataPackage& pkg);
    int AssignAudio(CFlvData& data);
    void AssignVideo(CFlvData& data);
    BOOL CheckOK();
    void ResetCounters();
    void CallAllAnnos();
    void OnImageData(DWORD dwWidth, DWORD dwHeight, DWORD docId, DWORD pageId, DWORD, const std::string&);
    void OnAnimation(DWORD dwFrameIdx, DWORD);
    void OnXmlNotify(const std::string& strXml);
    void OnAVIndex(const std::string& strXml);
    void DeliverPage(DWORD dwPageID, DWORD dwWidth, DWORD dwHeight, CDataPackage* pPage);

    IDFlvReaderSink* m_pSink;
    CSmartPointer<IHttpRequest> m_httprequest_xmlapi;
    CSmartPointer<IHttpRequest> m_httprequest_alb;
    CSmartPointer<IKVRtmpCliSession> m_pSession;
    LONGLONG m_llSiteID = 0;
    ServiceType m_nType = 255;
    std::string m_strConfID;
    LONGLONG m_llSelfSiteID = 0;
    ServiceType m_nSelfType = 0;
    std::string m_strSelfConfID;
    std::string m_strIDCID;
    std::string m_strXMLAPIAddress;
    CTimerWrapper m_timer;
    int m_nStatus = kStatusIdle;
    std::string m_strAlb;
    bool m_bAAC = false;
    DWORD m_dwPlayGraceTime = 0;
    bool m_bStarted = false;
    DWORD m_dwInitTime = 0;
    DWORD m_dwStartInitTime = 0;
    DWORD m_dwLastAVTime = 0;
    DWORD m_dwStartTick = 0;
    std::string m_strAACConfigure;
    DWORD m_dwAudioTimeStamp = 0xFFFFFFFF;
    DWORD m_dwVideoTimeStamp = 0xFFFFFFFF;
    DWORD m_dwCurrentDocID = 0;
    DWORD m_dwCurrentPageID = 0xFFFFFFFF;
    DWORD m_dwPacketNum = 0;
    DWORD m_dwAudioNum = 0;
    DWORD m_dwVideoNum = 0;
    DWORD m_dwClickNum = 0;
    DWORD m_dwAnnoNum = 0;
    DWORD m_dwCountStartTick = 0;
    std::map<DWORD, CDocRequestMgr*> m_mapDocRequest;
    std::string m_strPageBaseURL;
    std::string m_strSavePathBAse;
    std::list<std::string> m_listAnno;
    std::string m_strUserID;
    bool m_bCallPage = false;
    bool m_bCallbackCache = false;
    bool m_bFirstAudio = true;
    Timings m_timings;

    // The page server's port, from the setup file once per process.
    static WORD s_http_port;
};
