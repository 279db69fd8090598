/*
 * Runs the control side of the publisher as a state machine over m_publishstatus. Start goes
 * straight to Connect when a server address is known and otherwise asks the load balancer through
 * Ping, whose answer leads to Connect. The session callbacks then step through connected,
 * published and play, each step sending the request that the next one answers. One timer first
 * bounds this handshake and then, once playing, drives voice play-out; it also acts on the failed
 * and reconnect states that callbacks leave behind. Stop clears the state and the anchor that
 * other threads check, then joins the task threads.
 */
#include "publish/rtmp_publish.h"

#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "http/http_log_text.h"
#include "live/server_host.h"
#include "media/codec/audio_encoder.h"
#include "media/codec/audio_resample.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_enecoder.h"
#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"

namespace {

constexpr long kStartPeriodSeconds = 10;
constexpr CTimeValueWrapper kPlayPeriod(0, 40000);
constexpr DWORD kStatusIntervalMs = 3000;

struct OutputFormat
{
    DWORD rate;
    DWORD channels;
};

// Types 0 to 3 are mono and 4 to 7 the same rates in stereo, so 6 gives 44100 Hz with two
// channels. A number outside the table falls back to 16000 Hz mono.
OutputFormat VoiceOutputFormat(int nAudioType)
{
    static const OutputFormat kFormats[] = {{16000, 1}, {32000, 1}, {44100, 1}, {48000, 1},
                                            {16000, 2}, {32000, 2}, {44100, 2}, {48000, 2}};
    if (nAudioType < 0 || nAudioType > 7) {
        return {16000, 1};
    }
    return kFormats[nAudioType];
}

// Gives -1 for a type outside the table, which includes kVideoRawTypeH264 (255), whose pictures
// arrive already encoded. Inside it, type 1 maps to 3 and type 7 to 2.
int EncodeColorFormat(int nVideoSendType)
{
    static const int kCodes[] = {0, 3, 1, 12, 6, 22, 16, 2};
    return nVideoSendType >= 0 && nVideoSendType <= 7 ? kCodes[nVideoSendType] : -1;
}

std::string UrlEncoded(const std::string& text)
{
    std::string out;
    if (!text.empty()) {
        CUtilAPI::URLEncode(reinterpret_cast<const BYTE*>(text.data()), static_cast<unsigned int>(text.size()), out);
    }
    return out;
}

// Ids go into addresses unsigned.
std::string IdText(LONGLONG id)
{
    // The cast keeps a minus sign out of the address: -1 is written as 18446744073709551615.
    return std::to_string(static_cast<unsigned long long>(id));
}

const char* TrueFalse(BOOL value)
{
    return value ? "true" : "false";
}

} // namespace

// Must run on the thread that is to own the publisher: that thread's message queue is captured
// here and receives what the task threads post.
CRtmpPublish::CRtmpPublish(const std::string& strAlbAddress, const std::string& strServerAddress, LONGLONG llSiteID,
                           LONGLONG llUserID, const std::string& strUserName, ServiceType nServiceType,
                           const std::string& strConfID, const std::string& strConfName,
                           const std::string& strUserAppData, int nVideoTypePlay, BOOL bIsAac, int nAudioType,
                           int nVideoSendType)
    : m_strAlbAddr(strAlbAddress),
      m_strServerAddr(strServerAddress),
      m_strConfID(strConfID),
      m_strConfName(strConfName),
      m_llSiteID(llSiteID),
      m_llUserID(llUserID),
      m_nServiceType(nServiceType),
      m_strUserName(strUserName),
      m_strUserAppData(strUserAppData),
      m_bIsAac(bIsAac),
      m_dwSampleRate(VoiceOutputFormat(nAudioType).rate),
      m_dwChannels(VoiceOutputFormat(nAudioType).channels),
      m_pOwnerQueue(CThreadManager::Instance()->GetCurrentThread()->GetMsgQueue()),
      m_VideoTypeSend(nVideoSendType),
      m_nEncodeColorFormat(EncodeColorFormat(nVideoSendType))
{
    RV_LOG_INFO_THIS("BUILD TIME=" << __DATE__ << " " << __TIME__ << ",strAlbAddress" << strAlbAddress
                     << ", strServerAddress=" << strServerAddress << ", llSiteID=" << llSiteID << ", llUserID="
                     << llUserID << ", strUserName=" << strUserName << ", ServiceType=" << nServiceType
                     << ", strConfID=" << strConfID << ", strConfName=" << strConfName
                     << ", strUserAppData=" << (strUserAppData.empty() ? "" : "***")
                     << ", nVideoTypePlay=" << nVideoTypePlay << ", bIsAac=" << int(bIsAac)
                     << ", nAudioType=" << nAudioType << ", nVideoSendType=" << nVideoSendType);
}

// Stop also serves an owner that did not call it, so a wrapper or sink still registered must be
// alive here to take the leave report. After an earlier Stop both pointers are null and nothing is
// reported.
CRtmpPublish::~CRtmpPublish()
{
    RV_LOG_INFO_THIS("destory begin...");
    Stop();
    RV_LOG_INFO_THIS("destory end...");
}

void CRtmpPublish::RegisterWrapper(IQzRtmpPublishWrapper* pWrapper, const std::string& strServerAddress)
{
    m_pWrapper = pWrapper;
    m_strServerAddr = strServerAddress;
}

int CRtmpPublish::Start(IQzRtmpPublishSink* pSink, DWORD dwAVType)
{
    RV_LOG_INFO_THIS("dwAVType=" << dwAVType);
    if (m_publishstatus != PUBLISH_STATUS_NONE) {
        RV_LOG_ERROR_THIS("Status is error :not PUBLISH_STATUS_NONE,m_publishstatus=" << m_publishstatus);
        return RV_ERROR_FAILURE;
    }
    if (!pSink) {
        RV_LOG_ERROR_THIS("error parament IQzRtmpPublishSink* pSink is null");
        return RV_ERROR_FAILURE;
    }
    if (dwAVType < 1 || dwAVType > 3) {
        RV_LOG_ERROR_THIS("error parament [1,2,3] dwAVType=" << dwAVType);
        return RV_ERROR_FAILURE;
    }
    m_bIsPublishAudio = (dwAVType & 1) != 0;
    m_bIsPublishVideo = (dwAVType & 2) != 0;
    if (m_strServerAddr.empty() && m_strAlbAddr.empty()) {
        RV_LOG_ERROR_THIS("m_strServerAddr and  m_strAlbAddr are all null ");
        return RV_ERROR_INVALID_ARG;
    }
    m_pSink = pSink;
    CThreadManager* threads = CThreadManager::Instance();
    if (!m_pAudioThread &&
        threads->CreateTaskThread(m_pAudioThread, FALSE, CThreadManager::TF_JOINABLE, threads->GetFreeCpu()) != RV_OK) {
        m_pAudioThread = nullptr;
        RV_LOG_ERROR_THIS("Audio CreateTaskThread error ");
        return RV_ERROR_FAILURE;
    }
    if (!m_pVideoThread &&
        threads->CreateTaskThread(m_pVideoThread, FALSE, CThreadManager::TF_JOINABLE, threads->GetFreeCpu()) != RV_OK) {
        m_pVideoThread = nullptr;
        RV_LOG_ERROR_THIS("Video CreateTaskThread error ");
        return RV_ERROR_FAILURE;
    }
    {
        // Each run gets a fresh anchor. Messages still queued from an earlier run hold the old
        // one, which Stop set to null, so they cannot act on the new run. The lock is the one
        // SendAudio holds while it copies the anchor into its messages.
        std::lock_guard<std::mutex> lock(m_captureMutex);
        m_anchor = std::make_shared<std::atomic<CRtmpPublish*>>(this);
    }
    {
        CLockObjT<CMutexWrapper> lock(m_videoEncodeMutex);
        m_strAvcConfig.clear();
    }
    m_dwLastForceKeyTime = 0xFFFFFFFF;
    if (!m_strServerAddr.empty()) {
        m_publishstatus = PUBLISH_STATUS_SERVER;
        Connect();
    } else {
        m_publishstatus = PUBLISH_STATUS_PING;
        Ping();
    }
    // One deadline covers the whole handshake from ping to play, since no step in between rearms
    // the timer. OnPlay cancels it; if it fires first, OnTimer reports RET_JOIN_TIMEOUT.
    m_timer.Schedule(this, CTimeValueWrapper(kStartPeriodSeconds), 0);
    return RV_OK;
}

void CRtmpPublish::Ping()
{
    std::string url = m_strAlbAddr;
    if (url.empty() || url.back() != '/') {
        url += "/";
    }
    url += "albcmd/ping?siteid=" + IdText(m_llSiteID) + "&confid=" + UrlEncoded(m_strConfID) +
           "&servicetype=" + std::to_string(static_cast<int>(m_nServiceType)) +
           "&userid=" + IdText(m_llUserID) + "&confname=" + UrlEncoded(m_strConfName) +
           "&failover=" + TrueFalse(m_bFailover) + "&public=true";
    if (!m_pRequest) {
        m_pRequest = CreateHttpRequest();
    }
    if (m_pRequest) {
        m_pRequest->Get(url, this, 1, 0, FALSE);
    }
    RV_LOG_INFO_THIS("URL= " << url);
}

void CRtmpPublish::OnRequestEnd(int result, IHttpRequest*, CDataPackage& data)
{
    // A failed request, or an answer without a PingResult element, is not reported here. The state
    // stays PING, so the owner hears of it as a timeout when the start timer fires.
    if (result != RV_OK) {
        RV_LOG_ERROR_THIS("http request failed, code = " << result);
        return;
    }
    const std::string text = data.FlattenPackage();
    RV_LOG_INFO_THIS("result = " << text);
    unsigned int pos = 0;
    std::string element;
    if (CUtilAPI::XMLGetElement(text, pos, "PingResult", element, FALSE) != RV_OK || element.empty()) {
        RV_LOG_WARN_THIS("wrong response,strXML=" << text);
        return;
    }
    std::string value;
    CUtilAPI::XMLGetAttribute(text, "result", value);
    if (value == "succeeded") {
        m_publishstatus = PUBLISH_STATUS_CONNECTING;
        value.clear();
        CUtilAPI::XMLGetAttribute(text, "connectsvr", value);
        // The address outlives Stop: a later Start finds it and connects without a ping, unless
        // RegisterWrapper has replaced it.
        m_strServerAddr = value;
        Connect();
        return;
    }
    value.clear();
    CUtilAPI::XMLGetAttribute(text, "reason", value);
    // Text that is not a number parses as 0 and ends as RET_JOIN_FAILED, like any reason but 3, 5
    // and 6.
    const long reason = strtol(value.c_str(), nullptr, 10);
    const int code = reason == 3 || reason == 6 ? RET_REFUSED_BUSY : reason == 5 ? RET_REFUSED_REASON5 : RET_JOIN_FAILED;
    // Only the state is set; the teardown is left to the next timer tick, after this HTTP callback
    // has returned.
    m_publishstatus = PUBLISH_STATUS_FAILED;
    ReportInit(code);
}

void CRtmpPublish::Connect()
{
    const std::string url = "rtmp://" + ServerHost(m_strServerAddr) + "/" + m_strConfID +
                            "_webvoice?fakeclient=true&servicetype=" +
                            std::to_string(static_cast<unsigned>(m_nServiceType)) +
                            "&siteid=" + IdText(m_llSiteID) + "&userid=" + IdText(m_llUserID) +
                            "&username=" + UrlEncoded(m_strUserName) + "&userappdata=" +
                            UrlEncoded(m_strUserAppData) + "&failover=" + TrueFalse(m_bFailover);
    if (m_pSession) {
        m_pSession->Stop();
    }
    m_pSession = CreateCliSession();
    // Without a session the state still becomes CONNECTING, so the start timer turns this case
    // into a timeout.
    if (m_pSession) {
        m_pSession->Connect(url, std::string(), this);
    }
    m_publishstatus = PUBLISH_STATUS_CONNECTING;
    RV_LOG_INFO_THIS("connect=" << AddressForLog(url));
}

void CRtmpPublish::OnConnect(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", m_bIsPublishAudio=" << int(m_bIsPublishAudio)
                     << ", m_bIsPublishVideo=" << int(m_bIsPublishVideo));
    if (nResult != 0) {
        m_publishstatus = PUBLISH_STATUS_FAILED;
        ReportInit(RET_JOIN_FAILED);
        return;
    }
    // Start sets at least one flag, but ChangePublishStatus can clear both before the connection
    // is up, which leaves nothing to publish.
    if (!m_bIsPublishAudio && !m_bIsPublishVideo) {
        RV_LOG_ERROR_THIS("unknow error m_bIsPublishAudio=" << int(m_bIsPublishAudio)
                          << ", m_bIsPublishVideo=" << int(m_bIsPublishVideo));
        m_publishstatus = PUBLISH_STATUS_FAILED;
        ReportInit(RET_PLAY_FAILED);
        return;
    }
    m_pSession->Publish(m_bIsPublishAudio && m_bIsPublishVideo ? "av" : m_bIsPublishAudio ? "audio" : "video");
    m_publishstatus = PUBLISH_STATUS_CONNECTED;
}

void CRtmpPublish::OnPublish(int nResult, const std::string& strStreamName)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", strStreamName=" << strStreamName
                     << ", m_publishstatus=" << m_publishstatus);
    // A repeated answer on a live session must not run the steps below: they would move the state
    // back from PLAY, which makes SendAudio refuse data, and shift the time base in mid-stream.
    if (m_publishstatus == PUBLISH_STATUS_PUBLISHED || m_publishstatus == PUBLISH_STATUS_PLAY) {
        return;
    }
    if (nResult != 0) {
        m_publishstatus = PUBLISH_STATUS_FAILED;
        ReportInit(RET_PLAY_FAILED);
        return;
    }
    // The stream name is read as a decimal number, 0 if it is none, and becomes the start of the
    // media clock: MediaTime adds it to the time since m_dwPublishTick. With id 5000, a frame 120
    // ms after this point is stamped 5120.
    m_dwStreamId = static_cast<DWORD>(strtoul(strStreamName.c_str(), nullptr, 10));
    m_dwPublishTick = get_tick_count();
    m_pSession->Play("webvoice");
    m_publishstatus = PUBLISH_STATUS_PUBLISHED;
    // Stays set across Stop, so a later Start on this object sends failover=true. The reconnect in
    // OnTimer clears it first.
    m_bFailover = TRUE;
}

void CRtmpPublish::OnPlay(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult);
    if (nResult != 0) {
        m_publishstatus = PUBLISH_STATUS_FAILED;
        ReportInit(RET_PLAY_FAILED);
        return;
    }
    m_publishstatus = PUBLISH_STATUS_PLAY;
    // The same timer changes from start deadline to play-out clock. The state is already PLAY when
    // the report goes out, so a receiver may begin sending audio from within it.
    m_timer.Cancel();
    m_timer.Schedule(this, kPlayPeriod, 0);
    ReportInit(RET_JOINED);
}

// A non-zero reason leaves recovery to OnTimer. Zero ends the publication: the leave is reported
// at once and the next tick calls Stop. The session itself is not touched here, as this is its own
// callback.
void CRtmpPublish::OnStop(int nReason)
{
    RV_LOG_INFO_THIS("nReason=" << nReason);
    if (nReason != 0) {
        m_publishstatus = PUBLISH_STATUS_RECONNECT;
        return;
    }
    m_publishstatus = PUBLISH_STATUS_FAILED;
    ReportLeave();
}

// Compares the server's codec announcement with our own and logs the outcome. A mismatch changes
// nothing: the encoder keeps the codec given to the constructor.
void CRtmpPublish::OnMetaData(CRtmpNotify* notify, DWORD)
{
    if (!notify) {
        return;
    }
    RV_LOG_INFO_THIS("notify=" << notify->GetAction());
    if (notify->GetAction() != "OnAudioCodec") {
        return;
    }
    const CAmfType* value = notify->GetValue(0);
    if (!value || value->GetType() != AMF_BOOLEAN) {
        return;
    }
    const bool serverAac = static_cast<const CAmfBoolean*>(value)->GetValue() != 0;
    const char* ours = m_bIsAac ? "aac" : "speex";
    if (serverAac == (m_bIsAac != 0)) {
        RV_LOG_INFO_THIS("OnAudioCodec AudioType =" << ours);
    } else {
        RV_LOG_ERROR_THIS("OnAudioCodec AudioType =" << (serverAac ? "aac" : "speex") << ",But init AudioType ="
                          << ours);
    }
}

void CRtmpPublish::OnTimer(CTimerWrapper*)
{
    if (get_tick_count() - m_dwLastStatusTick >= kStatusIntervalMs || m_dwLastStatusTick == 0) {
        PrintStatus();
    }
    switch (m_publishstatus.load()) {
    case PUBLISH_STATUS_NONE:
    case PUBLISH_STATUS_SERVER:
        break;
    // In the four waiting states a tick means that the start deadline has passed. The report must
    // come before Stop, which clears the wrapper and the sink. The receiver must not delete the
    // publisher from inside it, since Stop still runs on this object afterwards.
    case PUBLISH_STATUS_PING:
        RV_LOG_WARN_THIS("Get Server address timeout...");
        ReportInit(RET_JOIN_TIMEOUT);
        Stop();
        break;
    case PUBLISH_STATUS_CONNECTING:
        RV_LOG_WARN_THIS("Connecting , But OnConnect Rtmp Server timeout...");
        ReportInit(RET_JOIN_TIMEOUT);
        Stop();
        break;
    case PUBLISH_STATUS_CONNECTED:
        RV_LOG_WARN_THIS("Connected , But OnPublish Rtmp Server timeout...");
        ReportInit(RET_JOIN_TIMEOUT);
        Stop();
        break;
    case PUBLISH_STATUS_PUBLISHED:
        RV_LOG_WARN_THIS("Published , But OnPlay Rtmp Server timeout...");
        ReportInit(RET_JOIN_TIMEOUT);
        Stop();
        break;
    case PUBLISH_STATUS_PLAY:
        PlayOutVoices();
        break;
    case PUBLISH_STATUS_FAILED:
        Stop();
        break;
    case PUBLISH_STATUS_RECONNECT:
        if (m_pWrapper) {
            m_pWrapper->OnPublishReconnecting();
            break;
        }
        // Reconnects in place, keeping the anchor, task threads, encoders and publish flags. The
        // timer has to be rearmed: at the play-out period its next tick would find CONNECTING and
        // take it for a timeout.
        m_timer.Cancel();
        if (m_pSession) {
            m_pSession->Stop();
            m_pSession = nullptr;
        }
        m_bFailover = FALSE;
        m_publishstatus = PUBLISH_STATUS_SERVER;
        Connect();
        m_timer.Schedule(this, CTimeValueWrapper(kStartPeriodSeconds), 0);
        break;
    default:
        RV_LOG_WARN_THIS("wrong status " << m_publishstatus);
        break;
    }
}

void CRtmpPublish::PrintStatus()
{
    const DWORD now = get_tick_count();
    const DWORD elapsed = now - m_dwLastStatusTick;
    // Pictures per second since the last print: 45 sent in 3000 ms give 15.
    m_dwRealFps = elapsed == 0 ? 0 : (m_dwSendVideoNum - m_dwLastSendVideoNum) * 1000 / elapsed;
    std::string channels;
    for (const CAudioChannel* channel : m_channels) {
        channels += " [channel id=" + std::to_string(channel->channelId) +
                    " audio number=" + std::to_string(channel->queue.size()) + "]";
    }
    size_t encodeList = 0;
    {
        CLockObjT<CMutexWrapper> lock(m_videoEncodeMutex);
        encodeList = m_videoEncodeList.size();
    }
    const DWORD appAudioLen = m_pSink ? static_cast<DWORD>(m_pSink->OnGetAudioQueueLen()) : 0xFFFFFFFF;
    RV_LOG_INFO_THIS("Print Status:audio_channel_list_length=" << m_channels.size() << channels
                     << ", RecvAudioNum=" << m_dwRecvAudioNum << ", PostAudioNum=" << m_dwPostAudioNum
                     << ", app_audio_len=" << appAudioLen << ", m_audioSendBuffer=" << m_audioSendBuffer.size()
                     << ", m_videoEncodeList=" << encodeList << ", m_videoSendList=" << m_videoSendList.size()
                     << ", GetAudioNum=" << m_dwGetAudioNum << ", SendAudioNum=" << m_dwSendAudioNum
                     << ", GetVideoNum=" << m_dwGetVideoNum << ", SendVideoNum=" << m_dwSendVideoNum
                     << ", RealFps=" << m_dwRealFps);
    m_dwLastStatusTick = now;
    m_dwLastSendVideoNum = m_dwSendVideoNum;
}

// A wrapper gets the result instead of the sink, not in addition to it. With neither, as after
// Stop, the report is dropped. ReportLeave follows the same rule.
void CRtmpPublish::ReportInit(int nResult)
{
    if (m_pWrapper) {
        m_pWrapper->OnPublishInit(nResult, m_bIsAac);
    } else if (m_pSink) {
        m_pSink->OnPublishInit(nResult, m_bIsAac);
    }
}

void CRtmpPublish::ReportLeave()
{
    if (m_pWrapper) {
        m_pWrapper->OnPublishLeave(RET_NORMAL_END);
    } else if (m_pSink) {
        m_pSink->OnPublishLeave(RET_NORMAL_END);
    }
}

// Needs a session, so callers check m_pSession first. An RTMP command of this kind carries a null
// command object ahead of the stream name, hence the order of the two parameters.
void CRtmpPublish::SendInvoke(const char* action, const char* what)
{
    CRtmpInvoke invoke(action, m_pSession->GetInvokeID(), 1);
    CAmfNull null(1);
    CAmfString name(what, 0);
    invoke.SetParams(&null);
    invoke.SetParams(&name);
    m_pSession->SendInvoke(invoke);
}

// The order matters. The timer goes first so that it cannot fire again; the leave report needs the
// wrapper and sink that are cleared further down, and the unpublish commands need the flags and
// the session. A second call finds these empty and reports nothing.
int CRtmpPublish::Stop()
{
    RV_LOG_INFO_THIS("stop");
    m_timer.Cancel();
    ReportLeave();
    if (m_pSession) {
        if (m_bIsPublishAudio) {
            SendInvoke("FCUnPublish", "audio");
        }
        if (m_bIsPublishVideo) {
            SendInvoke("FCUnPublish", "video");
        }
        m_pSession->Stop();
        m_pSession = nullptr;
    }
    m_bIsPublishAudio = FALSE;
    m_bIsPublishVideo = FALSE;
    {
        // A capture call that runs now finishes first; later ones find the
        // state and go.
        std::lock_guard<std::mutex> lock(m_captureMutex);
        m_publishstatus = PUBLISH_STATUS_NONE;
        // Queued messages hold their own references to this cell. Dropping ours alone would leave
        // them a pointer to the publisher, so the cell is set to null first.
        if (m_anchor) {
            *m_anchor = nullptr;
            m_anchor.reset();
        }
    }
    // With the anchor null, the message in progress runs to its end and those behind it find no
    // publisher.
    for (CThreadWrapper** thread : {&m_pAudioThread, &m_pVideoThread}) {
        if (*thread) {
            (*thread)->Stop(nullptr);
            (*thread)->Join(0);
            (*thread)->Destory(0);
            *thread = nullptr;
        }
    }
    // Has to follow the joins, because the task threads use the encoders freed here. Capture calls
    // are already turned away by the state.
    ReleaseSendPaths();
    if (m_pRequest) {
        m_pRequest->SetSink(nullptr);
        m_pRequest = nullptr;
    }
    m_pWrapper = nullptr;
    m_pSink = nullptr;
    for (CAudioChannel* channel : m_channels) {
        ReleaseChannel(channel);
    }
    m_channels.clear();
    return RV_OK;
}

// Frees the encoders without a lock, so no task thread or capture call may be active. A partial
// frame left in m_strPcmBuffer is lost; SendAudio makes a new encoder when it next finds none.
void CRtmpPublish::ReleaseSendPaths()
{
    m_strPcmBuffer.clear();
    if (m_pAudioEncoder) {
        DestroyAudioEncode(m_pAudioEncoder);
        m_pAudioEncoder = nullptr;
    }
    if (m_pAudioResample) {
        DestoryAudioResample(m_pAudioResample);
        m_pAudioResample = nullptr;
    }
    if (m_pVideoEncoder) {
        DestroyUniH264Enecode(m_pVideoEncoder);
        m_pVideoEncoder = nullptr;
    }
    m_refusedSize.reset();
    m_audioSendBuffer.clear();
    {
        CLockObjT<CMutexWrapper> lock(m_videoEncodeMutex);
        m_videoEncodeList.clear();
    }
    m_videoSendList.clear();
}

void CRtmpPublish::ChangePublishStatus(BOOL bAudio, BOOL bClose)
{
    RV_LOG_INFO_THIS("before change m_publishstatus=" << m_publishstatus << ", bAudio=" << int(bAudio)
                     << ", bClose=" << int(bClose) << ", m_bIsPublishAudio=" << int(m_bIsPublishAudio)
                     << ", m_bIsPublishVideo=" << int(m_bIsPublishVideo));
    std::atomic<BOOL>& flag = bAudio ? m_bIsPublishAudio : m_bIsPublishVideo;
    const char* what = bAudio ? "audio" : "video";
    // Acts only when the request changes something: a set flag with bClose true unpublishes, a
    // clear flag with bClose false publishes, and the other two cases do nothing. Without a
    // session only the flag changes, and OnConnect later picks the stream name from it.
    if (bool(flag) == bool(bClose)) {
        RV_LOG_INFO_THIS((bClose ? "Unpublish " : "Publish ") << what);
        if (m_pSession) {
            SendInvoke(bClose ? "FCUnpublish" : "publish", what);
        }
        flag = !bClose;
        // Video that is switched on again starts as in Start, with no remembered configuration
        // record and the key-frame time at its initial value.
        if (!bAudio && !bClose) {
            CLockObjT<CMutexWrapper> lock(m_videoEncodeMutex);
            m_strAvcConfig.clear();
            m_dwLastForceKeyTime = 0xFFFFFFFF;
        }
    }
    RV_LOG_INFO_THIS("after change m_bIsPublishAudio=" << int(m_bIsPublishAudio)
                     << ", m_bIsPublishVideo=" << int(m_bIsPublishVideo));
}

int CRtmpPublish::CloseAudio(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << int(bClose));
    m_bCloseAudio = bClose;
    return RV_OK;
}

int CRtmpPublish::CloseVideo(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << int(bClose));
    return RV_OK;
}

// The package refers to the memory of body without owning it, so body must live until SendAVData
// returns. m_pSession must be set. The session's result is passed on, which lets SendAudioPackage
// keep a refused packet for later.
int CRtmpPublish::SendToSession(const std::string& body, DWORD dwTime, BOOL bAudio)
{
    CDataPackage package(static_cast<DWORD>(body.size()), body.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(body.size()));
    return m_pSession->SendAVData(package, dwTime, bAudio);
}
