// The player object, its join and its command channel: the open request,
// the acknowledgement, the frames and the loss of the link.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "http/http_manager.h"
#include "http/web_socket_transport.h"
#include "live/doc_cache_folder.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/url_encoded.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"

namespace {

// Joins the player to its session over a WebSocket and handles the loss of that link. Once the
// channel can send, the open request goes out; the server's acknowledgement must come back before
// other texts are passed on as XML. m_playstatus records how far this has come, and the channel's
// callbacks choose by it what an event means. A failure sets a status and fires the status timer
// rather than cleaning up inside a callback. A wrapper has to be registered before each join,
// because leaving drops it along with the session's data.
constexpr char kAcknowledgement[] = "websocketok";
constexpr int kKeepAliveSeconds = 30;
constexpr int kJoinTypePc = 17;
constexpr int kJoinTypeDevice3 = 20;

// The output format of each audio sample size type (44000, not 44100).
struct AudioFormat
{
    DWORD rate;
    DWORD channels;
};
// Indexed by the audio type: 0 to 3 are mono and 4 to 7 stereo, so type 6 gives 44000 with 2
// channels. The order of the entries must not change.
constexpr AudioFormat kAudioFormats[] = {{16000, 1}, {32000, 1}, {44000, 1}, {48000, 1},
                                         {16000, 2}, {32000, 2}, {44000, 2}, {48000, 2}};

}  // namespace

CHttpPlayer::CHttpPlayer(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                         const std::string& strAlbAddress, VideoRawType nVideoRawType,
                         AudioSampleSizeType nAudioType, BOOL bIsMobile, const std::string& strCacheDir,
                         BOOL bDocByData, BOOL bDocBySWF, DWORD dwDeviceType)
    : m_llSiteID(llSiteID),
      m_llUserID(llUserID),
      m_strUserName(strUserName),
      m_strUserNameUrl(UrlEncoded(strUserName)),
      m_strDocCacheDir(strCacheDir),
      m_dwDeviceType(dwDeviceType)
{
    RV_LOG_INFO_THIS("BUILD TIME=" << __DATE__ << " " << __TIME__ << " alb=" << strAlbAddress
                                   << ",nVideoRawType=" << nVideoRawType << ",nAudioType=" << nAudioType
                                   << ",bIsMobile=" << bIsMobile << ",bDocByData=" << bDocByData
                                   << ",bDocBySWF=" << bDocBySWF << ",dwDeviceType=" << dwDeviceType);
    CUtilAPI::XMLSCEncode(strUserName, m_strUserNameXml);
    // Types 0 to 5 are stored as they are. 255 sets m_bRawH264 and leaves m_videoRawType at -1;
    // other values change neither.
    if (nVideoRawType >= 0 && nVideoRawType <= 5)
        m_videoRawType = nVideoRawType;
    else if (nVideoRawType == 255)
        m_bRawH264 = 1;
    // A type outside the table keeps the defaults from the class, 16000 and one channel.
    if (nAudioType >= 0 && nAudioType < static_cast<int>(std::size(kAudioFormats))) {
        m_nSampleRate = kAudioFormats[nAudioType].rate;
        m_nChannels = kAudioFormats[nAudioType].channels;
    }
    m_strVideoType = "video";
    ResetVar();
    EmptyDocCacheFolder(m_strDocCacheDir);
}

CHttpPlayer::~CHttpPlayer()
{
    RV_LOG_INFO_THIS("destory begin...");
    // The qualified name states which version runs: a destructor's virtual call would not reach a
    // derived class anyway.
    CHttpPlayer::Leave(0);
    RV_LOG_INFO_THIS("destory end...");
}

// Has to run after the constructor or Leave and before Join: both of them go through ResetVar,
// which clears the failover flag and resets the user status, and Leave also drops the wrapper. The
// wrapper is a plain pointer that the player does not own.
void CHttpPlayer::RegisterWrapper(CLivePlayerWrapper* wrapper, const std::string& connectSvr,
                                  const std::string& topSvr, BOOL failover, UserStatus& status)
{
    RV_LOG_INFO_THIS("register wrapper=" << wrapper << " connectSvr=" << connectSvr << " topSvr=" << topSvr
                                         << " failover=" << failover << " userStatus=" << status.Get());
    m_pWrapperSink = wrapper;
    m_strConnectSvr = connectSvr;
    m_strTopSvr = topSvr;
    m_bFailover = failover ? 1 : 0;
    m_userStatus = status;
}

void CHttpPlayer::SetCdnInfo(const std::string& cdn, const std::string& cdn2)
{
    RV_LOG_INFO_THIS("cdn=" << cdn << ", cdn2=" << cdn2);
    m_strCdn = cdn;
    m_strCdn2 = cdn2;
}

// Sets the decoder and thread pointers to null without freeing anything. Outside the constructor,
// where they are still null, ReleaseResources must have run first, or the thread and the decoders
// would be lost while still alive.
void CHttpPlayer::ResetVar()
{
    m_bNeedAudioDecoder = 1;
    m_audio = nullptr;
    m_video = nullptr;
    m_video_thread = nullptr;
    m_nVideoWidth = 0;
    m_nVideoHeight = 0;
    m_pPicBuf.reset();
    m_dwPicBufSize = 0;
    m_bPicReady = false;
    m_bPicSizeChanged = false;
    m_bFailover = 0;
    m_bHasAudio = 1;
    m_dwLastAudioTick = kNone;
    m_dwPubChatId = 0;
    m_dwPubAskId = 0;
    m_bVideoEndFlag = 1;
    m_bPublishPaused = 1;
    m_bFirstPublish = 1;
    m_bChatMuted = 0;
    m_bNoVideo = 0;
    m_bNoAudio = 0;
    m_nJoinResult = RET_JOINED;
    m_bReconnectPlaying = false;
    m_bLeaveNormal = 0;
    m_bGotKeyFrame = 0;
    m_strCdnRoot.clear();
    m_strUrlPrefix.clear();
    m_ws_client = nullptr;
    DropFlvDownloads();
    DropPageDownloads();
    m_pFlvReader.reset();
    m_dwLastStatusTick = 0;
    m_dwLastReconnectTick = 0;
    m_audioType = 0;
    m_userStatus.Rest();
    m_dwLastRecvFlvTime = kNone;
    m_dwSegDuration = 0;
    m_bFlushDecodeCache = 0;
    m_decodeCacheList.clear();
    m_strRollCallType.clear();
}

int CHttpPlayer::Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfID,
                      const std::string& /*strConfName*/, const std::string& strUserAppData, BOOL /*bUseHttp*/,
                      RateValue /*rate*/, BOOL /*bForceFlv*/)
{
    // The application data is the user's own: logged masked.
    RV_LOG_INFO_THIS("Join confid=" << strConfID << " servicetype=" << serviceType << " userappdata=***");
    // Refused before any member changes, so a bad call leaves the player as it was.
    if (!m_pWrapperSink || !pSink || strConfID.empty())
        return RV_ERROR_FAILURE;
    m_pSink = pSink;
    m_strConfID = strConfID;
    m_strUserAppData = strUserAppData;
    m_nServiceType = serviceType;
    // A thread left from a Join that failed to connect is used again. It is created joinable
    // because ReleaseResources waits for its end.
    if (!m_video_thread) {
        CThreadManager::Instance()->CreateTaskThread(m_video_thread, FALSE, CThreadManager::TF_JOINABLE, -1);
        if (!m_video_thread) {
            RV_LOG_ERROR_THIS("CreateTaskThread error ");
            return RV_ERROR_FAILURE;
        }
    }
    m_request = CreateHttpRequest();
    m_playstatus = kJoining;
    m_playTimer.Cancel();
    m_statusTimer.Cancel();
    // Armed before connecting, so a server that accepts the link but never answers still leads to
    // a tick.
    m_statusTimer.Schedule(this, JoinTimeout(), 1);
    const int result = Connect2WsSvr();
    // The caller learns of this failure from the return value; a timer left running would act on
    // the same join a second time.
    if (result != RV_OK)
        m_statusTimer.Cancel();
    return result;
}

int CHttpPlayer::Connect2WsSvr()
{
    const WORD port = GetPortConfig().wWsPort;
    std::string host = m_strConnectSvr;
    const size_t scheme = host.find("://");
    if (scheme != std::string::npos)
        host.erase(0, scheme + 3);
    host = host.substr(0, host.find(':'));
    const std::string url =
        "ws://" + host + (port != 0 ? ":" + std::to_string(port) : std::string()) + "/morvex_websocket";

    // The old channel is closed before a new one is made, so a reconnect does not leave two of
    // them reporting to this player.
    if (m_ws_client.Get()) {
        m_ws_client->Disconnect(0);
        m_ws_client = nullptr;
    }
    ITransport* transport = nullptr;
    const int result = CHttpManager::Instance()->WSClient(transport, url, 0);
    if (result != RV_OK) {
        RV_LOG_ERROR_THIS("faild,connect=" << url << ", result=" << result);
        return result;
    }
    // The smart pointer takes its own reference first, then the one that came with the new
    // transport is given back. In the reverse order the transport could be destroyed before it is
    // held.
    m_ws_client = transport;
    transport->ReleaseReference();
    int seconds = kKeepAliveSeconds;
    m_ws_client->SetOption(WS_OPT_PING_PERIOD, &seconds);
    // Set before the open, because OnSend sends the open request only in this state; a callback
    // arriving during OpenWithSink would otherwise be ignored.
    m_playstatus = kChannelOpening;
    m_ws_client->OpenWithSink(this);
    RV_LOG_INFO_THIS("connect " << url);
    return RV_OK;
}

void CHttpPlayer::OnSend(ITransport* transport)
{
    RV_LOG_INFO_THIS("OnSend transport=" << static_cast<const void*>(transport)
                                         << " m_playstatus=" << m_playstatus.load());
    // Calls that come after the acknowledgement end here, so a running session is not sent another
    // open request.
    if (m_playstatus != kChannelOpening)
        return;
    CLiveCmdOpenParams params;
    params.strConfId = m_strConfID;
    params.nServiceType = m_nServiceType;
    params.strTopSvr = m_strTopSvr;
    params.llSiteId = m_llSiteID;
    params.llUserId = m_llUserID;
    params.strUserName = m_strUserName;
    params.bFailover = m_bFailover;
    params.nJoinType = m_dwDeviceType == 3 ? kJoinTypeDevice3 : kJoinTypePc;
    params.bCdn = !m_strCdn.empty() || !m_strCdn2.empty();
    // Logged before the application data is filled in; moved below the next line, the log would
    // contain the user's own data.
    RV_LOG_INFO_THIS("websocket send open data=" << CLiveCmdRequest::Open(params) << " (userappdata ***)");
    params.strUserAppData = m_strUserAppData;
    SendText(CLiveCmdRequest::Open(params));
}

void CHttpPlayer::OnReceive(CDataPackage& data, ITransport* transport)
{
    const std::string text = data.FlattenPackage();
    // Read once, so the checks below judge the text by one and the same status even when this call
    // changes it.
    const DWORD status = m_playstatus;
    if (status == kChannelOpening) {
        RV_LOG_INFO_THIS("OnReceive transport=" << static_cast<const void*>(transport) << " status=" << status
                                                << " m_bReconnectPlaying=" << m_bReconnectPlaying.load()
                                                << " data=" << text.substr(0, 256));
        if (text.find(kAcknowledgement) != std::string::npos) {
            m_playstatus = kChannelAcknowledged;
            // Open requests sent from now on carry the failover flag, until ResetVar clears it.
            m_bFailover = 1;
            return;
        }
        // Any other text in this state is a refusal. During a reconnect it leads to another
        // attempt; on a first join it ends the join with RET_PLAY_FAILED.
        if (m_bReconnectPlaying) {
            RV_LOG_WARN_THIS("reconnect in playing fail and rereconnect...");
            m_playstatus = kReconnectPending;
        } else {
            RV_LOG_ERROR_THIS("no websocketok and join fail");
            m_playstatus = kJoinFailed;
            m_nJoinResult = RET_PLAY_FAILED;
        }
        FireStatusTimer();
        return;
    }
    // Texts that still arrive while a reconnect is pending are handled too; in the remaining
    // states they are logged and dropped.
    if (status != kChannelAcknowledged && status != kPlaying && status != kReconnectPending) {
        RV_LOG_ERROR_THIS("data in error status m_playstatus=" << status << ", inData=" << text.substr(0, 256));
        return;
    }
    if (status == kReconnectPending)
        RV_LOG_WARN_THIS("Current status is reconnecting m_playstatus=" << status);
    HandleXmlText(text, kNone, false);
}

void CHttpPlayer::OnDisconnect(int reason, ITransport* transport)
{
    RV_LOG_INFO_THIS("OnDisconnect transport=" << static_cast<const void*>(transport) << " reason=" << reason
                                               << " status=" << m_playstatus.load()
                                               << " m_bReconnectPlaying=" << m_bReconnectPlaying.load()
                                               << " m_bLeaveNormal=" << static_cast<int>(m_bLeaveNormal));
    if (m_bLeaveNormal) {
        RV_LOG_WARN_THIS("server already send close and leave normal...");
        return;
    }
    // Must be tested before the status: Connect2WsSvr has put it back to kChannelOpening (2),
    // which the branches below would take for a failed first join. Without this flag, a loss at
    // kPlaying (4) gives kReconnectPending and a loss at 2 gives kJoinFailed.
    if (m_bReconnectPlaying) {
        RV_LOG_WARN_THIS("reconnect in playing fail and rereconnect...");
        m_playstatus = kReconnectPending;
    } else if (m_playstatus >= kChannelAcknowledged) {
        m_playstatus = kReconnectPending;
        // The server that just dropped us is not asked again at once.
        m_dwLastReconnectTick = get_tick_count();
    } else {
        m_playstatus = kJoinFailed;
        m_nJoinResult = RET_JOIN_FAILED;
    }
    FireStatusTimer();
}

// The status machine runs from the timer and not inside a transport callback, where
// ReleaseResources would drop the very transport that is calling. Cancelling first replaces a
// pending join time-out with the immediate tick.
void CHttpPlayer::FireStatusTimer()
{
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, CTimeValueWrapper(0L, 0), 1);
}

int CHttpPlayer::SendText(const std::string& text)
{
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    // DONT_DELETE leaves the bytes with the caller's string, so text must stay alive and unchanged
    // while the package is in use.
    CDataPackage package(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(text.size()));
    return m_ws_client->SendData(package);
}

int CHttpPlayer::SendUserStatus()
{
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    const std::string text =
        CLiveCmdRequest::Send(m_strConfID, m_strSessionID, CLiveCmdRequest::UserStatusXml(m_userStatus.Get()));
    const int result = SendText(text);
    RV_LOG_INFO_THIS("send user status result=" << result << " data=" << text);
    return result;
}

int CHttpPlayer::Leave(int /*reason*/)
{
    RV_LOG_INFO_THIS("Leave status=" << m_playstatus.load());
    // The timers stop first, so no tick can start a download or a reconnect while the rest is
    // taken down.
    m_statusTimer.Cancel();
    m_playTimer.Cancel();
    m_nextDownloadTimer.Cancel();
    if (m_playstatus == kPlaying)
        m_playstatus = kLeft;
    ReleaseResources();
    // Neither ReleaseResources nor ResetVar clears these two requests, so they are let go here.
    m_httprequest_share = nullptr;
    m_request = nullptr;
    if (m_pWrapperSink) {
        // Must come before ResetVar, which resets m_userStatus; the wrapper would otherwise get
        // the cleared state.
        m_pWrapperSink->SetUserStatus(m_userStatus);
        m_pWrapperSink = nullptr;
    }
    m_pSink = nullptr;
    ForgetSession();
    ResetVar();
    return RV_OK;
}

void CHttpPlayer::ForgetSession()
{
    m_strSessionID.clear();
    m_dwJoinUserID = 0;
    m_flvHistoryList.clear();
    // The entries waiting for play-out hold the downloaded bodies, so this also frees that memory.
    m_flvPlayList.clear();
    m_pageHistoryList.clear();
    m_strCurPageName.clear();
    m_strCurDocID.clear();
    m_strVideoType = "video";
    m_bLiveDemand = 0;
    m_strAacCfg.clear();
    m_bIsSpeaker = 0;
    m_LastAudio = 0;
    m_bIsPublishAudio = 0;
    m_bIsPublishVideo = 0;
    m_strSenderid.clear();
    m_userInfos = CLiveUserCache();
}

// Each pointer is tested and then nulled, so the method can run again on a player that never
// joined or has already left.
void CHttpPlayer::ReleaseResources()
{
    // The thread ends before the decoders it uses go.
    if (m_video_thread) {
        m_video_thread->Stop(nullptr);
        // A decode that is still running is waited for, so the calling thread blocks here until it
        // has finished.
        m_video_thread->Join(0xFFFFFFFF);
        m_video_thread->Destory(0);
        m_video_thread = nullptr;
    }
    DestroyAudioDecoder();
    if (m_video) {
        DestroyUniH264Decode(m_video);
        m_video = nullptr;
    }
    if (m_ws_client.Get()) {
        m_ws_client->Disconnect(0);
        m_ws_client = nullptr;
    }
    m_pFlvReader.reset();
    m_curTag = nullptr;
    // The picture buffer belongs to m_picLock. Pointer and size change under one hold of it, so a
    // holder of the lock does not see the old size with a freed buffer.
    CLockObjT<CMutexWrapper> lock(m_picLock);
    m_pPicBuf.reset();
    m_dwPicBufSize = 0;
}

void CHttpPlayer::DestroyAudioDecoder()
{
    // Nulling the pointer afterwards lets this run again without freeing the decoder twice.
    if (m_audio) {
        DestroyUniAudioDecode(m_audio);
        m_audio = nullptr;
    }
}
