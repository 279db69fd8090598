/*
 * Publishes AAC and H.264 to an RTMP server and resumes after a lost connection. SendData splits
 * the input into configurations and frames, puts a tag header before each, and sends them or keeps
 * them in m_cache_datas while the session cannot take them. The session's callbacks drive
 * m_publishstatus and tell the sink. A stop during publishing starts a reconnect, during which
 * data is cached; once published again, the remembered configurations go out ahead of the cache.
 * No lock is taken, so calls, timers and callbacks must not run at the same time.
 */
#include "publish/rtmp_publisher.h"

#include <algorithm>

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "http/http_log_text.h"
#include "media/codec/adts_util.h"
#include "publish/adts_frame.h"
#include "publish/annexb_nalu.h"

namespace {

constexpr long kStatusPeriodSeconds = 5;
// The wait before each new connection attempt, whether the connection broke or an attempt failed.
constexpr long kReconnectDelaySeconds = 3;
constexpr unsigned int kAudioConfigRoom = 8;

// SendData accepts data in kPublishing, or in any state while m_bIsReconnecting is set. The log
// prints these as numbers.
enum PusherState {
    kConstructed = 0,
    kConnecting = 1,
    kConnected = 2,
    kPublishing = 3,
    kEnded = 4,
};

bool IsAudio(CRtmpPublisher::MediaType type)
{
    return type == CRtmpPublisher::MEDIA_AAC_CONFIG || type == CRtmpPublisher::MEDIA_AAC_FRAME;
}

bool IsConfig(CRtmpPublisher::MediaType type)
{
    return type == CRtmpPublisher::MEDIA_AAC_CONFIG || type == CRtmpPublisher::MEDIA_AVC_CONFIG;
}

// The lengths are given explicitly because the headers contain zero bytes: without one, the first
// header would end after a single byte.
std::string TagHeader(CRtmpPublisher::MediaType type)
{
    switch (type) {
    case CRtmpPublisher::MEDIA_AAC_CONFIG:
        return std::string("\xAF\x00", 2);
    case CRtmpPublisher::MEDIA_AAC_FRAME:
        return std::string("\xAF\x01", 2);
    case CRtmpPublisher::MEDIA_AVC_CONFIG:
        return std::string("\x17\x00\x00\x00\x00", 5);
    case CRtmpPublisher::MEDIA_AVC_KEY_FRAME:
        return std::string("\x17\x01\x00\x00\x00", 5);
    case CRtmpPublisher::MEDIA_AVC_FRAME:
        return std::string("\x27\x01\x00\x00\x00", 5);
    }
    return std::string();
}

} // namespace

CRtmpPublisher::CRtmpPublisher()
{
    RV_LOG_INFO_THIS("new");
}

CRtmpPublisher::~CRtmpPublisher()
{
    RV_LOG_INFO_THIS("destory begin...");
    // Does no harm after an earlier Stop, which leaves no session to stop again.
    Stop();
    RV_LOG_INFO_THIS("destory end...");
}

// RV_OK means only that connecting has begun; the outcome reaches the sink through
// OnPublisherStart.
int CRtmpPublisher::Start(IRtmpPublisherSink* pSink, const std::string& strRtmpUrl, DWORD dwDataType)
{
    RV_LOG_INFO_THIS("pSink=" << static_cast<const void*>(pSink) << ", strRtmpUrl=" << AddressForLog(strRtmpUrl)
                     << ", dwDataType=" << dwDataType);
    const size_t slash = strRtmpUrl.rfind('/');
    if (!pSink || slash == std::string::npos || slash + 1 == strRtmpUrl.size()) {
        return RV_ERROR_FAILURE;
    }
    m_strRtmpAddress = strRtmpUrl.substr(0, slash);
    m_strMedia = strRtmpUrl.substr(slash + 1);
    RV_LOG_INFO_THIS("m_strRtmpAddress=" << AddressForLog(m_strRtmpAddress) << ", m_strMedia=" << m_strMedia);
    m_pSink = pSink;
    m_strRtmpUrl = strRtmpUrl;
    // Set before connecting, so that a callback arriving during the connect call is not
    // overwritten afterwards.
    m_publishstatus = kConnecting;
    m_statusTimer.Schedule(this, CTimeValueWrapper(kStatusPeriodSeconds), 0);
    return Connect2RtmpSvr(m_strRtmpUrl);
}

// Used for the first connection and for each reconnect. The url serves only the log; the session
// connects to m_strRtmpAddress, and OnConnect then publishes m_strMedia.
int CRtmpPublisher::Connect2RtmpSvr(const std::string& url)
{
    // The old session is stopped before it is replaced, so that two sessions never publish side by
    // side.
    if (m_pSession) {
        m_pSession->Stop();
        m_pSession = nullptr;
    }
    m_pSession = CreateCliSession();
    if (!m_pSession) {
        return RV_ERROR_FAILURE;
    }
    m_pSession->Connect(m_strRtmpAddress, std::string(), this);
    RV_LOG_INFO_THIS("Connect rtmp server url=" << AddressForLog(url));
    return RV_OK;
}

int CRtmpPublisher::SendData(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen, DataType type)
{
    // Data is also taken during a reconnect, when SendData_i caches it for the new publication.
    if (!m_bIsReconnecting && m_publishstatus != kPublishing) {
        RV_LOG_ERROR_THIS("Status is error :not PUBLISH_STATUS_PUBLISH and reconnect,m_publishstatus="
                          << m_publishstatus << ", m_bIsReconnecting=" << m_bIsReconnecting);
        return RV_ERROR_FAILURE;
    }
    if (!pData || dwLen == 0) {
        RV_LOG_ERROR_THIS("parament is error data is null or dwLen == 0");
        return RV_ERROR_FAILURE;
    }
    // SendBody uses the session without testing it, so this check protects the direct send in
    // SendData_i.
    if (!m_pSession) {
        return RV_ERROR_FAILURE;
    }
    switch (type) {
    case DATA_TYPE_AAC_ADTS:
        return SendAudio(dwTimeStamp, pData, dwLen);
    case DATA_TYPE_H264_ANNEXB:
        return SendVideo(dwTimeStamp, pData, dwLen);
    }
    RV_LOG_WARN_THIS("Not implemented data type=" << type);
    return RV_OK;
}

// Expects an AAC frame with its ADTS header. The header is cut off, and the configuration derived
// from it is sent ahead of the frame whenever it changes.
int CRtmpPublisher::SendAudio(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen)
{
    ++m_dwGetAudioNum;
    if (dwLen < kAdtsHeaderLen) {
        RV_LOG_ERROR_THIS("error audio data len, must >= 7 byte (Contain adts)");
        return RV_ERROR_FAILURE;
    }
    unsigned char config[kAudioConfigRoom];
    // Goes in as the room available and comes back as the length of the configuration written.
    unsigned int configLen = sizeof(config);
    const DWORD headerLen = AdtsHeaderLength(pData, dwLen);
    if (headerLen == 0 || !GetAACConfigureFromAdts(pData, dwLen, config, &configLen)) {
        RV_LOG_WARN_THIS("GetAACConfigureFromAdts error...");
        return RV_ERROR_FAILURE;
    }
    // An ADTS header with a checksum has 9 bytes, so input that passed the 7-byte test can still
    // be too short. Without this check the subtraction below would wrap to a huge length.
    if (dwLen < headerLen) {
        RV_LOG_ERROR_THIS("error audio data len, must >= 7 byte (Contain adts)");
        return RV_ERROR_FAILURE;
    }
    const std::string strConfig(reinterpret_cast<const char*>(config), configLen);
    // SendData_i either sends or caches the configuration, so it can be remembered straight away.
    // OnPublish repeats it after a reconnect.
    if (strConfig != m_strAudioConfig) {
        SendData_i(dwTimeStamp, MEDIA_AAC_CONFIG, strConfig);
        m_strAudioConfig = strConfig;
        RV_LOG_INFO_THIS("Send Audio AACConfig...");
    }
    SendData_i(dwTimeStamp, MEDIA_AAC_FRAME,
               std::string(reinterpret_cast<const char*>(pData + headerLen), dwLen - headerLen));
    return RV_OK;
}

// The units found in one buffer share its time stamp. A configuration goes out only when it
// differs from the last one, and is remembered so that OnPublish can repeat it.
int CRtmpPublisher::SendVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen)
{
    ++m_dwGetVideoNum;
    return TransferAnnexB(m_h264Converter, pData, dwLen, [&](AVCPackageType type, std::string bytes) {
        if (type == AVC_PACKAGE_KEY_FRAME) {
            SendData_i(dwTimeStamp, MEDIA_AVC_KEY_FRAME, bytes);
        } else if (type == AVC_PACKAGE_FRAME) {
            SendData_i(dwTimeStamp, MEDIA_AVC_FRAME, bytes);
        } else if (bytes != m_strVideoConfig) {
            SendData_i(dwTimeStamp, MEDIA_AVC_CONFIG, bytes);
            m_strVideoConfig = bytes;
            RV_LOG_INFO_THIS("Send Video AVCConfig...");
        }
    });
}

// Sends one unit or caches it, keeping the order of arrival. RV_OK covers both cases, so the
// caller cannot tell a cached unit from a sent one.
int CRtmpPublisher::SendData_i(DWORD dwTimeStamp, MediaType type, const std::string& unit)
{
    // A key frame makes the waiting video needless, and the waiting audio is dropped with it. From
    // a cache of configuration, key, audio and inter frame only the configuration stays, and the
    // new key frame follows it.
    if (type == MEDIA_AVC_KEY_FRAME && !m_cache_datas.empty()) {
        const size_t before = m_cache_datas.size();
        ClearCache();
        RV_LOG_INFO_THIS("recv avcconfig and rest cache datas,clear audio and video data. before size="
                         << before << ", after size=" << m_cache_datas.size());
    }
    // Older bodies get their chance first; if some remain, the new one is queued behind them
    // below.
    if (!m_bIsReconnecting) {
        SendCache();
    }
    CCacheData data{type, dwTimeStamp, TagHeader(type) + unit};
    // Behind a cache that could not be emptied the body waits its turn.
    if (m_bIsReconnecting || !m_cache_datas.empty()) {
        AppendCache(std::move(data));
        return RV_OK;
    }
    if (!SendBody(data)) {
        RV_LOG_WARN_THIS("fail and push to caches list data type=" << type);
        AppendCache(std::move(data));
    }
    return RV_OK;
}

// Needs a session; SendData and SendCache test for one beforehand.
bool CRtmpPublisher::SendBody(const CCacheData& data)
{
    // The package only borrows the bytes, so data has to stay in place until the call returns.
    // SendCache therefore pops a body only after it was sent.
    CDataPackage package(static_cast<DWORD>(data.body.size()), data.body.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(data.body.size()));
    if (m_pSession->SendAVData(package, data.dwTimeStamp, IsAudio(data.type)) != RV_OK) {
        return false;
    }
    ++(IsAudio(data.type) ? m_dwPostAudioNum : m_dwPostVideoNum);
    return true;
}

// On failure the unsent body stays at the front, and the next call starts with it again.
bool CRtmpPublisher::SendCache()
{
    while (!m_cache_datas.empty()) {
        // The sink may call Stop from within OnPublisherReconnect, and then OnPublish gets here
        // without a session.
        if (!m_pSession || !SendBody(m_cache_datas.front())) {
            return false;
        }
        m_cache_datas.pop_front();
    }
    return true;
}

// Removes audio and video frames and keeps the configurations in their order, since later frames
// cannot be decoded without them.
void CRtmpPublisher::ClearCache()
{
    m_cache_datas.erase(std::remove_if(m_cache_datas.begin(), m_cache_datas.end(),
                                       [](const CCacheData& data) { return !IsConfig(data.type); }),
                        m_cache_datas.end());
}

// At the limit the oldest frame makes way, and a configuration goes only when nothing else is
// cached. OnPublish adds its configurations directly, so the cache can exceed the limit.
void CRtmpPublisher::AppendCache(CCacheData data)
{
    if (m_cache_datas.size() >= kMaxCacheSize) {
        auto oldestFrame = std::find_if(m_cache_datas.begin(), m_cache_datas.end(),
                                        [](const CCacheData& cached) { return !IsConfig(cached.type); });
        m_cache_datas.erase(oldestFrame != m_cache_datas.end() ? oldestFrame : m_cache_datas.begin());
    }
    m_cache_datas.push_back(std::move(data));
}

// A successful connection only leads to the publish request. A failed first connection ends the
// attempt and is reported to the sink, while a failed reconnect is tried again after the delay
// without a report.
void CRtmpPublisher::OnConnect(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", m_bIsReconnecting=" << m_bIsReconnecting);
    if (nResult == 0) {
        m_publishstatus = kConnected;
        m_pSession->Publish(m_strMedia);
        return;
    }
    m_publishstatus = kEnded;
    if (!m_bIsReconnecting) {
        if (m_pSink) {
            m_pSink->OnPublisherStart(nResult);
        }
        return;
    }
    // OnStop may already have set the timer; setting it again would put the attempt off further.
    if (!m_reconnectTimer.IsScheduled()) {
        m_reconnectTimer.Schedule(this, CTimeValueWrapper(kReconnectDelaySeconds), 1);
    }
}

// Completes a start or a reconnect. A refused publication is not tried again here: the sink hears
// of a failed start, or of a stop if this was a reconnect.
void CRtmpPublisher::OnPublish(int nResult, const std::string& strStreamName)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", strStreamName=" << strStreamName
                     << ", m_bIsReconnecting=" << m_bIsReconnecting);
    IRtmpPublisherSink* sink = m_pSink;
    if (nResult != 0) {
        m_publishstatus = kEnded;
        if (sink) {
            m_bIsReconnecting ? sink->OnPublisherStop(nResult) : sink->OnPublisherStart(nResult);
        }
        return;
    }
    m_publishstatus = kPublishing;
    if (!m_bIsReconnecting) {
        if (sink) {
            sink->OnPublisherStart(0);
        }
        return;
    }
    // Cleared before SendCache, so that units arriving later are sent again and no longer just
    // cached.
    m_bIsReconnecting = false;
    if (sink) {
        sink->OnPublisherReconnect(2);
    }
    // The new publication starts with both configurations, stamped like the
    // first body waiting so that no time stamp goes backwards.
    const DWORD dwTimeStamp = m_cache_datas.empty() ? 0 : m_cache_datas.front().dwTimeStamp;
    // Both go to the front, audio first, so the video configuration ends up ahead of it. If the
    // first waiting body is stamped 4000, both carry 4000.
    if (!m_strAudioConfig.empty()) {
        m_cache_datas.push_front(CCacheData{MEDIA_AAC_CONFIG, dwTimeStamp, TagHeader(MEDIA_AAC_CONFIG) + m_strAudioConfig});
    }
    if (!m_strVideoConfig.empty()) {
        m_cache_datas.push_front(CCacheData{MEDIA_AVC_CONFIG, dwTimeStamp, TagHeader(MEDIA_AVC_CONFIG) + m_strVideoConfig});
        RV_LOG_INFO_THIS("Send Video AVCConfig...");
    }
    // What cannot be sent now stays cached, and the next unit through SendData_i tries it again.
    SendCache();
}

// A nonzero reason while publishing or reconnecting starts a reconnect. Anything else, such as
// reason 0 or a stop before publishing began, is final and is reported with OnPublisherStop.
void CRtmpPublisher::OnStop(int nReason)
{
    RV_LOG_INFO_THIS("nReason=" << nReason << ", m_publishstatus=" << m_publishstatus
                     << ", m_bIsReconnecting=" << m_bIsReconnecting);
    if (nReason != 0 && (m_publishstatus == kPublishing || m_bIsReconnecting)) {
        RV_LOG_INFO_THIS("and ready reconnect nReason=" << nReason);
        // From here on SendData_i caches units until OnPublish reports success.
        m_bIsReconnecting = true;
        if (m_pSink) {
            // The sink gets 1 when a reconnect is about to begin and 2 from OnPublish when the
            // stream is published again.
            m_pSink->OnPublisherReconnect(1);
        }
        if (!m_reconnectTimer.IsScheduled()) {
            m_reconnectTimer.Schedule(this, CTimeValueWrapper(kReconnectDelaySeconds), 1);
        }
        return;
    }
    m_publishstatus = kEnded;
    if (m_pSink) {
        m_pSink->OnPublisherStop(4);
    }
}

// Serves both timers: the status timer only logs, and any other starts the next connection
// attempt.
void CRtmpPublisher::OnTimer(CTimerWrapper* timer)
{
    if (timer == &m_statusTimer) {
        RV_LOG_INFO_THIS("Status m_publishstatus=" << m_publishstatus << ", m_bIsReconnecting=" << m_bIsReconnecting
                         << ", m_cache_datas.size=" << m_cache_datas.size() << ", m_dwGetVideoNum="
                         << m_dwGetVideoNum << ", m_dwPostVideoNum=" << m_dwPostVideoNum << ", m_dwGetAudioNum="
                         << m_dwGetAudioNum << ", m_dwPostAudioNum=" << m_dwPostAudioNum);
        return;
    }
    RV_LOG_INFO_THIS("Start reconnect rtmp server...");
    m_publishstatus = kConnecting;
    Connect2RtmpSvr(m_strRtmpUrl);
}

// Can be called more than once. The timers are cancelled first so that no reconnect starts
// afterwards.
int CRtmpPublisher::Stop()
{
    RV_LOG_INFO_THIS("stop");
    m_statusTimer.Cancel();
    m_reconnectTimer.Cancel();
    m_publishstatus = kEnded;
    // Cleared before the session is stopped, so a callback the session makes while stopping does
    // not reach the sink.
    m_pSink = nullptr;
    if (m_pSession) {
        m_pSession->Stop();
        m_pSession = nullptr;
    }
    return RV_OK;
}
