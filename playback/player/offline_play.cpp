// The recorded-session player's life and opening: construction, Play on
// its two roads (an address on the service, a local record index), the
// record XML fetch, the creation of the source reader, and the end.
#include "playback/player/offline_play.h"

#include <dirent.h>

#include <cstdio>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "http/http_log_text.h"
#include "http/plain_http_address.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/cache/cache_mgr.h"
#include "playback/cache/file_kind.h"
#include "playback/cache/file_data.h"
#include "playback/player/offline_play_text.h"
#include "playback/sources/hls/hls_player.h"
#include "playback/sources/local/dflv_reader_imp.h"
#include "playback/sources/online/online_vod_player.h"

namespace {

// A streamed record XML is read once this much of it has arrived.
constexpr size_t kXmlHeadBytes = 768;
// Sink results of a failed opening.
constexpr int kResultBadXml = 13;
constexpr int kResultFetchFailed = 8;

struct PlayoutFormat
{
    DWORD rate;
    DWORD channels;
};

PlayoutFormat FormatOfSampleSizeType(int type)
{
    // 44000, not 44100: the playout side is set up with that value.
    static const PlayoutFormat kFormats[] = {{16000, 1}, {32000, 1}, {44000, 1}, {48000, 1},
                                             {16000, 2}, {32000, 2}, {44000, 2}, {48000, 2}};
    if (type < 0 || type >= static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0]))) {
        return kFormats[0];
    }
    return kFormats[type];
}

}  // namespace

COfflinePlay::COfflinePlay(const std::string& strAlbAddress, LONGLONG llSiteId, LONGLONG llUserId,
                           const std::string& strUserName, int nVideoRawType, int nAudioSampleSizeType,
                           BOOL bMobile, const std::string& strBaseCachePath, const std::string& reportUrl,
                           BOOL bDocBySWF, BOOL bWithChat, int nServiceType, bool supportMultiInst,
                           const Periods& periods)
    : m_dwSampleRate(FormatOfSampleSizeType(nAudioSampleSizeType).rate),
      m_dwChannels(FormatOfSampleSizeType(nAudioSampleSizeType).channels),
      m_nServiceType(nServiceType),
      m_bMobile(bMobile ? TRUE : FALSE),
      m_bDocBySWF(bDocBySWF ? TRUE : FALSE),
      m_strReportUrl(reportUrl),
      m_dwStartTick(get_tick_count()),
      m_bWithChat(bWithChat ? TRUE : FALSE),
      m_bWaitFirstVideo(supportMultiInst ? TRUE : FALSE),
      m_llUserId(llUserId),
      m_soundFeed(m_dwSampleRate, m_dwChannels),
      m_self(std::make_shared<COfflinePlay*>(this)),
      m_periods(periods)
{
    RV_LOG_INFO_THIS("BUILD TIME=" << __DATE__ << " " << __TIME__ << ", reportUrl=" << AddressForLog(reportUrl)
                                   << ", nVideoRawType=" << nVideoRawType << ",nAudioType=" << nAudioSampleSizeType
                                   << ",bWithChat=" << bWithChat << ",nServiceType=" << nServiceType
                                   << ",supportMultiInst" << supportMultiInst);
    if (nVideoRawType >= 0 && nVideoRawType <= 5) {
        m_nVideoRawType = nVideoRawType;
    } else if (nVideoRawType == 255) {
        // Raw mode hands H.264 on undecoded; the decoder made at OnInit
        // still gets a format, the default one.
        m_bRawVideo = TRUE;
    }
    if (CThreadWrapper* thread = CThreadManager::Instance()->GetCurrentThread()) {
        m_pMainMsgQueue = thread->GetMsgQueue();
    }
    m_strServiceQuery = ServiceReportQuery(strAlbAddress, llSiteId, llUserId, strUserName);
    m_strBaseCachePath = strBaseCachePath;
    if (!m_strBaseCachePath.empty() && m_strBaseCachePath.back() != '/') {
        m_strBaseCachePath += '/';
    }
    m_aliveTimer.Schedule(this, m_periods.alive, 0);
    m_keepAliveTimer.Schedule(this, m_periods.keepAlive, 0);
    m_syncTimer.Schedule(this, m_periods.sync, 0);
    m_reportTickTimer.Schedule(this, m_periods.reportTick, 0);
    SetSink(nullptr);
}

COfflinePlay::~COfflinePlay()
{
    *m_self = nullptr;
    m_reportTimer.Cancel();
    m_keepAliveTimer.Cancel();
    RV_LOG_INFO_THIS("destory begin...");
    if (m_flv_reader) {
        IDFlvReader* reader = m_flv_reader;
        m_flv_reader = nullptr;
        DestroyDFlvReader(reader);
    }
    // The thread may be using the decoder until it has ended.
    IUniVideoDecoder* decoder = m_pVideoDecoder.exchange(nullptr);
    if (m_video_thread) {
        m_video_thread->Stop(nullptr);
        m_video_thread->Join(static_cast<DWORD>(-1));
        m_video_thread->Destory(0);
        m_video_thread = nullptr;
        RV_LOG_INFO_THIS("destory 3");
    }
    if (decoder) {
        DestroyUniH264Decode(decoder);
    }
    DestroyDecoders();
    m_mapPageCache.clear();
    DropReports();
    ReleaseRequest(m_httprequest_xml);
    m_xmlRetryTimer.Cancel();
    SetSink(nullptr);
    RV_LOG_INFO_THIS("destory end...");
}

void COfflinePlay::SetSink(IOfflinePlayerSink* pSink)
{
    {
        CLockObjT<CMutexWrapper> lock(m_sinkMutex);
        m_pSink = pSink;
    }
    m_soundFeed.SetSink(pSink);
}

void COfflinePlay::DestroyDecoders()
{
    CLockObjT<CMutexWrapper> lock(m_decoderMutex);
    if (IUniVideoDecoder* decoder = m_pVideoDecoder.exchange(nullptr)) {
        DestroyUniH264Decode(decoder);
    }
    m_soundFeed.UseDecoder(nullptr);
}

int COfflinePlay::Play(const std::string& strFileName, IOfflinePlayerSink* pSink, BOOL bDocByData,
                       const std::string& strRecordID, const std::string& strID, LONGLONG llHostid, BOOL bAudioOnly,
                       const std::string& strCdnList, BOOL bForceFlv, int max_cache_num)
{
    RV_LOG_INFO_THIS("strFileName=" << AddressForLog(strFileName) << ",strRecordID=" << strRecordID
                                    << ",strID=" << strID << ",bAudioOnly=" << bAudioOnly << ",llHostid=" << llHostid
                                    << ",strCdnList=" << strCdnList << "bForceFlv" << bForceFlv);
    m_bPaddingVideo = true;
    m_dwFirstOpenVideoTime = get_tick_count();
    m_soundFeed.AwaitFirstSound(m_dwFirstOpenVideoTime);
    m_bCallBackOnInit = FALSE;
    m_dwLastReportPos = m_dwPlayedTime = 0;
    m_dwStartTick = get_tick_count();
    m_bForceFlv = bForceFlv ? TRUE : FALSE;
    if (!strFileName.empty() && strFileName == m_strFileName) {
        return RV_OK;
    }
    m_strFileName = strFileName;
    // The last recording ends here: its sound still queued is not heard,
    // nor what was on its way.
    if (m_flv_reader) {
        DestroyDFlvReader(m_flv_reader);
        m_flv_reader = nullptr;
    }
    m_soundFeed.Restart(0);
    if (m_pSink) {
        m_pSink->OnAudioReset();
    }
    if (strFileName.empty() || !pSink) {
        RV_ASSERT_FAILED("!strFileName.empty() && pSink");
        m_strFileName.clear();
        return RV_ERROR_INVALID_ARG;
    }
    m_bAudioOnly = bAudioOnly ? TRUE : FALSE;
    m_bOnInitOK = FALSE;
    m_bXmlParsed = FALSE;
    SetSink(pSink);
    m_bDocByData = bDocByData ? TRUE : FALSE;
    m_bBuffering = FALSE;
    // Nothing the last recording held goes to this one, nor its end.
    Restart(0);
    DropReports();
    // A fetch of the previous recording's record XML would refuse the new one.
    ReleaseRequest(m_httprequest_xml);
    m_xmlRetryTimer.Cancel();
    m_xmlPace.Reset();
    m_xmlPatience.Reset();
    m_bUseSwfDoc = m_bDocBySWF;
    m_dwLastDocID = 0;
    m_dwSeekTimeStamp = 0;
    m_llHostId = llHostid;
    m_strConfId = strRecordID;
    m_strTid = strID;

    const bool url = strFileName.find("http://") != std::string::npos ||
                     strFileName.find("https://") != std::string::npos;
    const int rv = url ? PlayUrl(strFileName, strCdnList, max_cache_num) : PlayLocal(strFileName);
    if (rv != RV_OK) {
        // A failed name must open afresh when it is played again.
        m_strFileName.clear();
    }
    return rv;
}

int COfflinePlay::PlayUrl(const std::string& strFileName, const std::string& strCdnList, int max_cache_num)
{
    m_bLocalFile = FALSE;
    m_bXmlCached = FALSE;
    m_strXmlData.clear();
    m_vectorBaseUrl.clear();
    if (m_strBaseCachePath.empty()) {
        RV_ASSERT_FAILED("!m_strBaseCachePath.empty()");
        return RV_ERROR_FAILURE;
    }
    m_strFileURL = HttpFromHttps(strFileName.substr(0, strFileName.find('?')));
    if (m_strFileURL != strFileName.substr(0, strFileName.find('?'))) {
        RV_LOG_WARN_THIS("convert https to http m_strFileURL=" << m_strFileURL);
    }
    const size_t slash = m_strFileURL.rfind('/');
    std::string strBaseUrl;
    std::string strFolderUrl;
    if (slash != std::string::npos) {
        strBaseUrl = m_strFileURL.substr(0, slash + 1);
        strFolderUrl = m_strFileURL.substr(0, slash);
        m_strXmlFileName = m_strFileURL.substr(slash + 1);
    }
    if (strBaseUrl.empty() || m_strXmlFileName.empty()) {
        RV_LOG_ERROR_THIS("strXmlBaseURL or m_strXmlFileName is empty strXmlBaseURL="
                          << strBaseUrl << ", m_strXmlFileName=" << m_strXmlFileName);
        return RV_ERROR_FAILURE;
    }
    SetupCacheFolder(strFolderUrl, max_cache_num);

    ParseCdnList(strCdnList, strBaseUrl);
    if (m_vectorBaseUrl.empty()) {
        m_vectorBaseUrl.push_back(strBaseUrl);
    }
    m_dwCurUrlIndex = 0;
    // Several CDNs: a failed record XML fetch moves on to the next one.
    m_bEnableCdn = m_vectorBaseUrl.size() > 1 ? TRUE : FALSE;
    const std::string strXmlRequest = m_vectorBaseUrl.front() + m_strXmlFileName;
    if (strXmlRequest != m_strFileURL) {
        RV_LOG_WARN_THIS("m_strFileURL=" << m_strFileURL << ", strXmlRequest=" << strXmlRequest);
    }
    if (!m_strCachePath.empty() && HasFileData(m_strCachePath + m_strXmlFileName)) {
        if (FileCouldBe(FileKind::kXml, m_strCachePath + m_strXmlFileName)) {
            return PlayCachedXml();
        }
        // Left by a build that kept whatever came, or cut short: fetched again.
        RV_LOG_WARN_THIS("the cached record xml can't be one, fetched again");
        std::remove((m_strCachePath + m_strXmlFileName).c_str());
    }
    RequestXml(strXmlRequest);
    return RV_OK;
}

void COfflinePlay::SetupCacheFolder(const std::string& strFolderUrl, int max_cache_num)
{
    const size_t slash = strFolderUrl.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : strFolderUrl.substr(slash + 1);
    // Without a folder of its own the recording is not cached: the previous
    // recording's folder would mix two recordings' record XML.
    m_strCachePath.clear();
    if (folder.empty()) {
        RV_LOG_WARN_THIS("find cache dir failed");
        return;
    }
    CacheMgr cache(m_strBaseCachePath, max_cache_num);
    m_strCachePath = cache.AddNewDir(folder);
    if (m_strCachePath.empty()) {
        RV_LOG_WARN_THIS("find cache dir failed, refused folder=" << folder);
        return;
    }
    RV_LOG_INFO_THIS("setup cachepath " << m_strCachePath);
}

int COfflinePlay::PlayCachedXml()
{
    int rv = GetFileData(m_strCachePath + m_strXmlFileName, m_strXmlData);
    if (rv != RV_OK) {
        RV_LOG_ERROR_THIS("get xml file content failed rv=" << rv);
        ReportOpenFailure(kResultBadXml);
        return rv;
    }
    m_bXmlParsed = TRUE;
    m_bXmlCached = TRUE;
    RV_LOG_INFO_THIS("get xml file from cachedir");
    rv = ParseRecordXml(m_strXmlData, TRUE);
    if (rv != RV_OK) {
        RV_LOG_ERROR_THIS("parse xml file fail rv=" << rv);
        ReportOpenFailure(kResultBadXml);
        return rv;
    }
    RV_LOG_INFO_THIS("get xml file from cachedir success");
    return RV_OK;
}

void COfflinePlay::RequestXml(const std::string& strUrl)
{
    m_strXmlUrl = strUrl;
    if (!m_xmlPatience.Waiting()) {
        m_xmlPatience.Start();
    }
    if (!m_httprequest_xml) {
        m_httprequest_xml = CreateHttpRequest();
    }
    if (m_httprequest_xml) {
        m_httprequest_xml->StreamGet(strUrl, this, 0);
    }
    RV_LOG_INFO_THIS("get xml file strXmlRequestURL=" << strUrl);
}

int COfflinePlay::PlayLocal(const std::string& strFileName)
{
    m_bLocalFile = TRUE;
    m_strConfId.clear();
    m_strCachePath = m_strBaseCachePath;
    if (m_bDocBySWF) {
        const size_t slash = strFileName.rfind('/');
        if (slash == std::string::npos) {
            return RV_ERROR_FAILURE;
        }
        // Pages kept as pictures cannot be shown from SWF.
        if (DIR* dir = opendir((strFileName.substr(0, slash + 1) + "hls").c_str())) {
            while (const dirent* entry = readdir(dir)) {
                if (std::string(entry->d_name).find(".png") != std::string::npos) {
                    m_bUseSwfDoc = FALSE;
                    break;
                }
            }
            closedir(dir);
        }
    }
    std::string text;
    if (GetFileData(strFileName, text) != RV_OK) {
        RV_LOG_ERROR_THIS("read xml file data is fail.");
        return RV_ERROR_FILE_OPEN;
    }
    ParseRecordXml(text, TRUE);
    m_flv_reader = CreateDFlvReader(this, strFileName, std::string(), FALSE, 0, FALSE, m_bMobile, m_strCachePath,
                                    m_bUseSwfDoc, m_bWithChat ? m_strConfId : std::string());
    if (!m_flv_reader) {
        return RV_ERROR_FAILURE;
    }
    m_flv_reader->Init(0, m_bDocByData, TRUE);
    return RV_OK;
}

void COfflinePlay::OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data)
{
    if (m_httprequest_xml && pRequest == m_httprequest_xml.Get()) {
        OnXmlData(nResult, data);
    } else if (m_httprequest && pRequest == m_httprequest.Get()) {
        OnReportEnd(nResult, data);
    }
}

void COfflinePlay::OnXmlData(int nResult, CDataPackage& data)
{
    RV_LOG_INFO_THIS("request xml file end rv=" << nResult << ",pRequest=" << m_httprequest_xml.Get());
    const bool notTheIndex = nResult == 0 && !CouldBe(FileKind::kXml, m_strXmlData + data.FlattenPackage());
    if (notTheIndex) {
        // A page a network answers in place of any file: a failed try,
        // nothing of it read or kept.
        RV_LOG_WARN_THIS("the answer can't be the record xml, bytes=" << m_strXmlData.size() + data.GetPackageLength());
        nResult = RV_ERROR_FAILURE;
    }
    if (nResult != 0 && nResult != 1) {
        RV_LOG_INFO_THIS("m_httprequest_xml rv=" << nResult << ",m_bEnableCdn=" << m_bEnableCdn
                                                 << ",m_bCallBackOnInit=" << m_bCallBackOnInit
                                                 << ",m_dwCurUrlIndex=" << m_dwCurUrlIndex);
        if (m_bEnableCdn && !m_bCallBackOnInit && ++m_dwCurUrlIndex < m_vectorBaseUrl.size()) {
            ReleaseRequest(m_httprequest_xml);
            m_strXmlData.clear();
            RequestXml(m_vectorBaseUrl[m_dwCurUrlIndex] + m_strXmlFileName);
            return;
        }
        ReleaseRequest(m_httprequest_xml);
        // A server out of reach before any byte is waited out for a while;
        // a page in place of the index is asked again at the pace.
        if (nResult == RV_ERROR_FAILURE && m_strXmlData.empty() && !m_bCallBackOnInit) {
            const CTimeValueWrapper wait = m_xmlPace.Failed();
            if (notTheIndex ? !m_xmlPace.Spent() : !m_xmlPatience.Spent()) {
                m_xmlRetryTimer.Schedule(this, wait, 1);
                return;
            }
        }
        ReportOpenFailure(kResultFetchFailed);
        return;
    }
    m_strXmlData += data.FlattenPackage();
    // The header must be whole before its attributes choose the source.
    if (!m_bXmlParsed && (nResult == 0 || (m_strXmlData.size() >= kXmlHeadBytes &&
                                           !RecordXmlHeader(m_strXmlData).empty()))) {
        m_bXmlParsed = TRUE;
        RV_LOG_INFO_THIS("get xml file success and ParseRecordXml... m_strXmlData.size=" << m_strXmlData.size());
        const int rv = ParseRecordXml(m_strXmlData, nResult == 0 ? TRUE : FALSE);
        if (rv != RV_OK) {
            RV_LOG_ERROR_THIS("parse xml file fail rv=" << rv);
            ReleaseRequest(m_httprequest_xml);
            ReportOpenFailure(kResultBadXml);
            return;
        }
    }
    if (m_bUseFlv) {
        ReleaseRequest(m_httprequest_xml);
    }
    if (m_bUseFlv || nResult == 1) {
        return;
    }
    if (!m_strCachePath.empty()) {
        SaveFileData(m_strCachePath + m_strXmlFileName, m_strXmlData);
    }
    RV_LOG_INFO_THIS("get xml file success and notify hlsplayer... m_strXmlData.size=" << m_strXmlData.size());
    if (m_flv_reader) {
        m_flv_reader->NotifyXmlOK();
    }
    ReleaseRequest(m_httprequest_xml);
}

int COfflinePlay::CreateOnlineReader(const std::string& strXml, BOOL bComplete, const std::string& strM3u8Path,
                                     const std::string& strAudioOnlyPath, DWORD dwBandwidth)
{
    const std::string chat = m_bWithChat ? m_strConfId : std::string();
    if (m_bUseFlv) {
        if (!m_strCachePath.empty()) {
            SaveFileData(m_strCachePath + m_strXmlFileName, strXml);
        }
        m_flv_reader = CreateOnlineVodReader(this, m_strFileURL, m_strCachePath, m_bMobile, m_bDocBySWF, chat,
                                             bComplete);
    } else {
        m_flv_reader = CreateHlsPlayer(this, m_vectorBaseUrl, m_strXmlFileName, strM3u8Path, strAudioOnlyPath,
                                       m_strCachePath, dwBandwidth, m_bAudioOnly, m_bMobile, m_bDocBySWF, chat);
    }
    if (!m_flv_reader) {
        RV_LOG_ERROR_THIS("CreatePlayer fail");
        return RV_ERROR_FAILURE;
    }
    // A record XML from the cache folder goes to the HLS reader before its
    // Init: a cached playlist makes the reader ready within Init, and its
    // first OnInit must know the video and the pages, as after a fetch.
    if (!m_bUseFlv && m_bXmlCached) {
        RV_LOG_INFO_THIS("notify hlsplayer of the cached xml file");
        m_flv_reader->NotifyXmlOK();
    }
    const int rv = m_flv_reader->Init(0, m_bDocByData, m_bDocBySWF);
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("reader Init fail rv=" << rv);
        return rv;
    }
    m_reportTimer.Schedule(this, m_periods.report, 0);
    return RV_OK;
}

void COfflinePlay::ReportOpenFailure(int nResult)
{
    // The sink was told the playback opened: it plays on without what the
    // rest of the record XML would have added.
    if (m_bCallBackOnInit) {
        RV_LOG_WARN_THIS("the playback plays on without the rest of its record xml, rv=" << nResult);
        return;
    }
    // Playing the same name again must try it afresh.
    m_strFileName.clear();
    // A reader made from the record XML's head must not play after it, nor
    // a report waiting for the one under way go out.
    m_reportTimer.Cancel();
    DropReports();
    DropReader();
    if (m_pSink) {
        m_pSink->OnInit(nResult, 0, 0, nullptr, 0, 1);
        m_bCallBackOnInit = TRUE;
    }
}

int COfflinePlay::DropReader()
{
    if (!m_flv_reader) {
        return RV_OK;
    }
    IDFlvReader* reader = m_flv_reader;
    m_flv_reader = nullptr;
    const int rv = reader->Stop();
    DestroyDFlvReader(reader);
    return rv;
}

void COfflinePlay::DestorySelfDelay()
{
    Stop();
    m_destroyTimer.Schedule(this, m_periods.destroy, 1);
    RV_LOG_INFO_THIS("DestorySelfDelay");
}

void COfflinePlay::OnTimer(CTimerWrapper* timer)
{
    if (timer == &m_destroyTimer) {
        delete this;
        return;
    }
    if (timer == &m_xmlRetryTimer) {
        RequestXml(m_strXmlUrl);
        return;
    }
    if (timer == &m_aliveTimer) {
        RV_LOG_INFO_THIS("alive");
        return;
    }
    if (timer == &m_keepAliveTimer) {
        ReportDataTracking(m_strReportUrl, "vodKeepAlive", m_strConfId, m_llUserId, 0);
    } else if (timer == &m_syncTimer) {
        FollowTheSound();
        return;
    }
    // Only a playback from the service that is under way is reported: the
    // report timer runs from its start to its end.
    if (!m_bLocalFile && m_reportTimer.IsScheduled()) {
        Report(TRUE);
    }
}
