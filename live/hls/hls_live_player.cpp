// Construction, the join over the command channel, the join result that
// names the playlists, and rate switching.
#include "live/hls/hls_live_player.h"

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "http/http_manager.h"
#include "live/doc_cache_folder.h"
#include "live/live_player_wrapper.h"
#include "live/live_xml_text.h"

namespace {

// The first playlist request, and the status tick that acts at once.
const CTimeValueWrapper kAtOnce(0L);
// Used once the session plays; ArmStatusTimer then puts this period in place of the connect
// time-out on the same timer.
const CTimeValueWrapper kStatusPeriod(0L, 500000);
// Seeds m_connectTimeout in the constructor; SetConnectTimeout replaces it for joins started
// afterwards.
const CTimeValueWrapper kDefaultConnectTimeout(3L);
// Enough for every session message: they are flat.
constexpr unsigned int kMaxXmlDepth = 32;

struct OutputFormat
{
    int sampleRate;
    int channels;
};

// 44000, not 44100: the decoders' table names it so.
OutputFormat AudioOutputFormat(AudioSampleSizeType type)
{
    // The AudioSampleSizeType value is the index, so the order is fixed: 0 to 3 are mono, 4 to 7
    // the same rates in stereo. Type 6, for example, gives 44000 with 2 channels.
    static const OutputFormat kFormats[] = {{16000, 1}, {32000, 1}, {44000, 1}, {48000, 1},
                                            {16000, 2}, {32000, 2}, {44000, 2}, {48000, 2}};
    // Both ends are checked because the type comes straight from the constructor's caller; -1 or 8
    // falls back to 16000 mono.
    if (type < 0 || type >= static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0])))
        return kFormats[0];
    return kFormats[type];
}

// A playlist URL split into its prefix (up to the last "/") and its name.
void SplitPlaylistUrl(const std::string& url, std::string& prefix, std::string& name)
{
    // "a/b/c.m3u8" splits into "a/b/" and "c.m3u8". Without a slash the prefix is empty and the
    // whole text is the name; with a trailing slash the name is empty.
    const size_t slash = url.rfind('/');
    prefix = slash == std::string::npos ? std::string() : url.substr(0, slash + 1);
    name = slash == std::string::npos ? url : url.substr(slash + 1);
}

// Handed to CLiveCmdChannel as its socket factory; the result code of WSClient goes back to the
// channel unchanged.
int MakeWebSocket(ITransport*& out, const std::string& url)
{
    return CHttpManager::Instance()->WSClient(out, url, 0);
}

}  // namespace

// Sets what outlives a single join: identity, chosen rate, raw video type and audio output format.
// The rate is fixed here because Join and DTJoin ignore their own rate argument; later changes go
// through SwitchRate.
CHlsLivePlayer::CHlsLivePlayer(LONGLONG llSiteId, LONGLONG llUserId, const std::string& strUserName,
                               const std::string& strAlbAddress, VideoRawType nVideoRawType,
                               AudioSampleSizeType nAudioType, BOOL bIsMobile, const std::string& strDocCacheFolder,
                               BOOL bFlag, BOOL bDocBySWF, RateValue rate)
    : m_llSiteId(llSiteId),
      m_llUserId(llUserId),
      m_strUserName(strUserName),
      m_strUserNameXml(XmlEscaped(strUserName)),
      m_nNowRate(rate),
      m_nLastRate(rate),
      m_connectTimeout(kDefaultConnectTimeout),
      m_strDocCacheFolder(strDocCacheFolder)
{
    RV_LOG_INFO_THIS("CHlsLivePlayer(siteid, userid, name, alb, rawtype, audiotype, mobile, cache, flag, swf, rate)"
                     << " BUILD TIME=" << __DATE__ << " " << __TIME__ << " alb=" << strAlbAddress
                     << ",nVideoRawType=" << nVideoRawType << ",nAudioType=" << nAudioType
                     << ",bIsMobile=" << bIsMobile << ",bFlag=" << bFlag << ",bDocBySWF=" << bDocBySWF
                     << ",rate=" << rate);
    // 0 to 5 is stored as given and 255 only sets m_bRawTypeNone. Any other value, such as 6 or
    // -1, changes neither, so m_nVideoRawType stays at its default of -1.
    if (nVideoRawType >= 0 && nVideoRawType <= 5)
        m_nVideoRawType = nVideoRawType;
    else if (nVideoRawType == 255)
        m_bRawTypeNone = TRUE;
    const OutputFormat format = AudioOutputFormat(nAudioType);
    m_nSampleRate = format.sampleRate;
    m_nChannels = format.channels;
    ResetVar();
    EmptyDocCacheFolder(m_strDocCacheFolder);
    // Remembers the queue of the constructing thread, which is where decoded pictures are posted
    // back; the player must therefore be built on the thread that is to receive its callbacks.
    m_pCreatorMsgQueue = CThreadManager::Instance()->GetCurrentThread()->GetMsgQueue();
}

// Puts per-session state back to its starting values. It leaves the rates, the CDN names and the
// servers alone, but it does clear m_bFailover and m_userStatus, which RegisterWrapper sets, so
// running it after RegisterWrapper loses both.
void CHlsLivePlayer::ResetVar()
{
    m_bFailover = FALSE;
    m_dwPublicChatId = 0;
    m_dwPublicAskId = 0;
    m_bMuteChat = FALSE;
    m_bNoAudio = false;
    // RET_JOINED stands for "no failure so far"; OnJoinResult overwrites it when a join is
    // refused.
    m_nJoinFailCode = RET_JOINED;
    m_bLeaveNormal = FALSE;
    m_bPublishNotified = FALSE;
    m_bPaused = FALSE;
    m_strStreamurlPrefix.clear();
    m_strStreamurlM3u8.clear();
    m_strAudioonlyurlPrefix.clear();
    m_strAudioonlyurlM3u8.clear();
    m_strLowvideourlPrefix.clear();
    m_strLowvideourlM3u8.clear();
    m_strCdnBase.clear();
    m_strUrlPrefix.clear();
    m_strM3u8.clear();
    m_dwLastReconnectTick = 0;
    m_nAudioType = 1;
    m_userStatus.Rest();
    m_strRollCallType.clear();
}

// Has to come before Join, which fails without a wrapper. The server names and the failover flag
// are read when the channel connects, so a later call affects only the next connect.
void CHlsLivePlayer::RegisterWrapper(CLivePlayerWrapper* pWrapper, const std::string& strConnectSvr,
                                     const std::string& strTopSvr, BOOL bFailover, const UserStatus& status)
{
    m_pWrapper = pWrapper;
    m_strConnectSvr = strConnectSvr;
    m_strTopSvr = strTopSvr;
    m_bFailover = bFailover;
    m_userStatus = status;
}

// Either name may be empty. They are read on connecting, to tell the server that a CDN is in use,
// and again in OnJoinResult, to build the playlist URLs; a change during play waits for the next
// join.
void CHlsLivePlayer::SetCdnInfo(const std::string& cdn, const std::string& cdn2)
{
    RV_LOG_INFO_THIS("cdn=" << cdn << ", cdn2=" << cdn2);
    m_strCdn1 = cdn;
    m_strCdn2 = cdn2;
}

// RV_OK means only that connecting has begun; the outcome comes later through OnJoinResult.
// Missing arguments are refused before any member is changed.
int CHlsLivePlayer::Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfId,
                         const std::string& /*strConfName*/, const std::string& strUserAppData, BOOL /*bUseHttp*/,
                         RateValue /*rate*/, BOOL /*bForceFlv*/)
{
    if (!m_pWrapper || !pSink || strConfId.empty())
        return RV_ERROR_FAILURE;
    m_pSink = pSink;
    m_strConfId = strConfId;
    m_strUserAppData = strUserAppData;
    m_nServiceType = serviceType;
    if (!MakeTaskThreads())
        return RV_ERROR_FAILURE;
    m_annoRequest = CreateHttpRequest();
    return StartConnect();
}

int CHlsLivePlayer::DTJoin(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strMainConfId,
                           const std::string& strMainConfName, const std::string& strSubConfId,
                           const std::string& strSubConfName, const DoubleTeacherStatus& status,
                           const std::string& /*strGroupId*/, const std::string& /*strGroupName*/,
                           const std::string& /*strUserAppData*/, BOOL /*bUseHttp*/, RateValue /*rate*/,
                           BOOL /*bForceFlv*/)
{
    m_pSink = pSink;
    m_strSubConfId = strSubConfId;
    m_strMainConfId = strMainConfId;
    // Status 1 joins the main session and every other value the sub session. Both ids are kept,
    // while m_strConfId holds the one that Connect2WsSvr opens.
    m_bMainConf = status.dwStatus == 1;
    m_strConfId = m_bMainConf ? strMainConfId : strSubConfId;
    RV_LOG_INFO_THIS("DTJoin main=" << strMainConfId << "(" << strMainConfName << "), sub=" << strSubConfId << "("
                                    << strSubConfName << "), status=" << status.dwStatus);
    m_nServiceType = serviceType;
    if (!MakeTaskThreads())
        return RV_ERROR_FAILURE;
    return StartConnect();
}

// Creates only the threads that are missing, so a repeated join reuses them and a retry after a
// partial failure keeps the one already made. Success is judged by the two pointers, not by what
// CreateTaskThread returns.
bool CHlsLivePlayer::MakeTaskThreads()
{
    if (!m_pVideoThread)
        CThreadManager::Instance()->CreateTaskThread(m_pVideoThread, FALSE, CThreadManager::TF_JOINABLE, -1);
    if (!m_pAudioThread)
        CThreadManager::Instance()->CreateTaskThread(m_pAudioThread, FALSE, CThreadManager::TF_JOINABLE, -1);
    if (m_pVideoThread && m_pAudioThread)
        return true;
    RV_LOG_ERROR_THIS("CreateTaskThread error ");
    return false;
}

int CHlsLivePlayer::StartConnect()
{
    m_playstatus = kJoining;
    // OnJoinResult starts the output threads afresh, so those of an earlier join must be gone
    // first.
    StopThread();
    // A holder per join: pictures of an earlier one find theirs emptied.
    m_pictureSink = std::make_shared<IRtmpPlayerSink*>(m_pSink);
    // Armed before connecting, so the time-out covers the whole attempt, up to the join result
    // that re-arms the timer.
    ArmStatusTimer(m_connectTimeout, 1);
    const int result = Connect2WsSvr();
    // The caller learns of this failure from the return value; a time-out left running would act
    // on the same attempt a second time.
    if (result != RV_OK)
        m_statusTimer.Cancel();
    return result;
}

int CHlsLivePlayer::Connect2WsSvr()
{
    // Made on the first connect and reused by later ones; the parameters are filled in anew each
    // time, so a reconnect carries the current failover flag.
    if (!m_channel)
        m_channel = std::make_unique<CLiveCmdChannel>(this, MakeWebSocket);
    CLiveCmdOpenParams params;
    params.strConfId = m_strConfId;
    params.nServiceType = m_nServiceType;
    params.strTopSvr = m_strTopSvr;
    params.llSiteId = m_llSiteId;
    params.llUserId = m_llUserId;
    // The raw name, not the XML-escaped copy in m_strUserNameXml.
    params.strUserName = m_strUserName;
    params.strUserAppData = m_strUserAppData;
    params.bFailover = m_bFailover;
    params.bCdn = !m_strCdn1.empty() || !m_strCdn2.empty();
    const int result = m_channel->Connect(m_strConnectSvr, m_portConfig.wWsPort, params);
    // OnJoinResult accepts a result only in kConnecting, so the result has to arrive after Connect
    // has returned and this line has run.
    if (result == RV_OK)
        m_playstatus = kConnecting;
    return result;
}

std::string CHlsLivePlayer::SessionIdText() const
{
    return std::to_string(m_dwSessionId);
}

void CHlsLivePlayer::ArmStatusTimer(const CTimeValueWrapper& delay, DWORD count)
{
    // One timer serves as connect time-out, immediate failure tick and periodic status tick;
    // cancelling first keeps a single purpose pending.
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, delay, count);
}

// Returns the base without a trailing slash, and OnJoinResult appends the playlist path directly,
// so the path must bring its own leading "/".
std::string CHlsLivePlayer::BaseUrl() const
{
    if (m_strCdnBase.empty()) {
        std::string base = "http://" + m_strConnectSvr;
        // Port 0 means none is configured, and the URL then names the server alone.
        if (m_portConfig.wHttpPort != 0)
            base += ":" + std::to_string(m_portConfig.wHttpPort);
        return base;
    }
    std::string base = m_strCdnBase;
    if (base.back() != '/')
        base += '/';
    // The CDN path carries the top server without its port: base "cdn" and top server "top:80"
    // give "cdn/top". Without a colon rfind returns npos and substr keeps the whole name.
    return base + m_strTopSvr.substr(0, m_strTopSvr.rfind(':'));
}

// Turns the server's answer into the playlist URLs, picks the pair for the current rate, and
// starts the polling, the status tick and the output threads. A refused join only records its code
// and leaves the report to the status tick.
void CHlsLivePlayer::OnJoinResult(const CLiveJoinResult& result)
{
    // Drops a result that comes when no connect is waiting for one, for instance after the player
    // has begun to leave.
    if (m_playstatus != kConnecting) {
        RV_LOG_ERROR_THIS("error play status=" << m_playstatus);
        return;
    }
    m_playstatus = kJoinResult;
    // Every later open request of this player is a failover.
    m_bFailover = TRUE;
    // An audio-only URL by itself does not count as a successful join; a normal or low-video
    // stream must be there.
    if (result.nResult != 0 || (result.strStreamUrl.empty() && result.strLowVideoUrl.empty())) {
        RV_LOG_ERROR_THIS("join fail ,result=" << result.nResult << ", strStreamurl=" << result.strStreamUrl
                                               << ", strLowvideourl=" << result.strLowVideoUrl);
        RV_LOG_ERROR_THIS("module open error join fail,result=" << result.nResult);
        m_playstatus = kJoinFailed;
        m_nJoinFailCode = RET_PLAY_FAILED;
        ArmStatusTimer(kAtOnce, 1);
        return;
    }
    m_dwSessionId = result.dwSessionId;
    m_dwUserId = result.dwUserId;
    // The first CDN wins and the second is used only when the first is empty. This must precede
    // BaseUrl, which reads m_strCdnBase.
    m_strCdnBase = m_strCdn1.empty() ? m_strCdn2 : m_strCdn1;
    const std::string base = BaseUrl();
    if (!result.strStreamUrl.empty())
        SplitPlaylistUrl(base + result.strStreamUrl, m_strStreamurlPrefix, m_strStreamurlM3u8);
    if (!result.strAudioOnlyUrl.empty())
        SplitPlaylistUrl(base + result.strAudioOnlyUrl, m_strAudioonlyurlPrefix, m_strAudioonlyurlM3u8);
    if (!result.strLowVideoUrl.empty())
        SplitPlaylistUrl(base + result.strLowVideoUrl, m_strLowvideourlPrefix, m_strLowvideourlM3u8);
    m_strUrlPrefix = m_strStreamurlPrefix;
    m_strM3u8 = m_strStreamurlM3u8;
    if (m_nNowRate == RATE_LowVideo) {
        if (m_strLowvideourlPrefix.empty() || m_strLowvideourlM3u8.empty()) {
            RV_LOG_WARN_THIS("not support low rate !!! m_strUrlPrefix=" << m_strUrlPrefix
                                                                        << ", m_strM3u8=" << m_strM3u8);
            // Both rates go back to normal so that m_nNowRate names what really plays; SwitchRate
            // compares against it and would otherwise take a request for low video as already met.
            m_nNowRate = m_nLastRate = RATE_Normal;
        } else {
            m_strUrlPrefix = m_strLowvideourlPrefix;
            m_strM3u8 = m_strLowvideourlM3u8;
        }
    }
    RV_LOG_INFO_THIS("m_strUrlPrefix=" << m_strUrlPrefix << ", m_strM3u8=" << m_strM3u8 << ", m_strStreamurlPrefix="
                                       << m_strStreamurlPrefix << ", m_strStreamurlM3u8=" << m_strStreamurlM3u8
                                       << ", m_strAudioonlyurlPrefix=" << m_strAudioonlyurlPrefix
                                       << ", m_strAudioonlyurlM3u8=" << m_strAudioonlyurlM3u8
                                       << ", m_strLowvideourlPrefix=" << m_strLowvideourlPrefix
                                       << ", m_strLowvideourlM3u8=" << m_strLowvideourlM3u8);
    m_playstatus = kPlaying;
    // Also cancels the connect time-out, which ran on this timer until now.
    ArmStatusTimer(kStatusPeriod, 0);
    m_m3u8Timer.Cancel();
    m_m3u8Timer.Schedule(this, kAtOnce, 1);
    if (m_pWrapper)
        m_pWrapper->OnJoin(RET_JOINED, SessionIdText());
    StartThread();
    m_channel->SendPlay();
    RV_LOG_INFO_THIS("websocket join ok and send play data");
    m_channel->SendUserStatus(m_userStatus.Get());
    RV_LOG_INFO_THIS("websocket send userstatus=" << m_userStatus.Get());
}

void CHlsLivePlayer::OnMetadata(const CLiveMetadata& metadata)
{
    if (m_playstatus != kJoinResult && m_playstatus != kPlaying) {
        RV_LOG_ERROR_THIS("error play status=" << m_playstatus);
        return;
    }
    // Only the exact texts "true" and "false" count, and the wrapper is told only of a change:
    // "true" while m_bVod is already set does nothing.
    if ((metadata.strVod == "false" && m_bVod) || (metadata.strVod == "true" && !m_bVod)) {
        m_bVod = !m_bVod;
        if (m_pWrapper)
            m_pWrapper->OnLiveDemand(m_bVod);
    }
    // Each content is parsed as a document of its own and may hold several top-level elements. The
    // handler gets the full text with every element, since some messages are passed on whole.
    for (const std::string& content : metadata.contents) {
        MorvexLibrary::TiXmlDocument doc;
        MorvexLibrary::ParseXml(doc, content, kMaxXmlDepth, TIXML_ENCODING_UTF8);
        MorvexLibrary::TiXmlElement* element = doc.FirstChildElement();
        if (!element)
            RV_LOG_ERROR_THIS("XML get FirstChildElement fail,data=" << content);
        // A handler may end the session: stop once the player leaves.
        for (; element && m_pSink; element = element->NextSiblingElement())
            HandleXmlData(content, element, metadata.dwTimestamp);
    }
}

int CHlsLivePlayer::SwitchRate(RateValue want)
{
    RV_LOG_INFO_THIS("Before SwitchRate wantRate=" << want << ", lastRate=" << m_nLastRate
                                                   << ", nowRate=" << m_nNowRate);
    if (want == m_nNowRate)
        return RV_OK;
    DropMedia();
    // The normal stream is the default, kept for any rate other than low video or audio only.
    m_strUrlPrefix = m_strStreamurlPrefix;
    m_strM3u8 = m_strStreamurlM3u8;
    if (want == RATE_LowVideo) {
        if (m_strLowvideourlPrefix.empty() || m_strLowvideourlM3u8.empty()) {
            RV_LOG_ERROR_THIS("not support low rate !!! m_strLowvideourlPrefix="
                              << m_strLowvideourlPrefix << ", m_strLowvideourlM3u8=" << m_strLowvideourlM3u8);
            return RV_ERROR_FAILURE;
        }
        m_strUrlPrefix = m_strLowvideourlPrefix;
        m_strM3u8 = m_strLowvideourlM3u8;
    } else if (want == RATE_AudioOnly) {
        if (m_strAudioonlyurlPrefix.empty() || m_strAudioonlyurlM3u8.empty()) {
            RV_LOG_ERROR_THIS("not support audioonly rate !!! m_strAudioonlyurlPrefix="
                              << m_strAudioonlyurlPrefix << ", m_strAudioonlyurlM3u8=" << m_strAudioonlyurlM3u8);
            return RV_ERROR_FAILURE;
        }
        m_strUrlPrefix = m_strAudioonlyurlPrefix;
        m_strM3u8 = m_strAudioonlyurlM3u8;
    }
    m_nLastRate = m_nNowRate;
    m_nNowRate = want;
    RV_LOG_INFO_THIS("After Switch m_strUrlPrefix=" << m_strUrlPrefix << ", m_strM3u8=" << m_strM3u8
                                                    << ", wantRate=" << want << ", lastRate=" << m_nLastRate
                                                    << ", nowRate=" << m_nNowRate);
    // No prefix is known before the join result. A player built with RATE_LowVideo and switched to
    // RATE_Normal at that point only records the rate, and OnJoinResult then chooses the normal
    // stream by it.
    if (!m_strUrlPrefix.empty()) {
        // Cancels the poll still pending for the old rate, so the new playlist is fetched at once
        // and only one poll is scheduled.
        m_m3u8Timer.Cancel();
        m_m3u8Timer.Schedule(this, kAtOnce, 1);
    }
    return RV_OK;
}
