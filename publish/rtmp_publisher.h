// Pushes audio and video that the caller has already encoded (AAC in ADTS
// frames, H.264 with start codes) to an RTMP server as plain FLV tag bodies,
// and keeps the stream going across connection losses: while it reconnects,
// and whenever the session refuses a body, bodies wait in a bounded cache
// and go out later in order.
//
//   tag-body = 0xAF 0x00 aac-config | 0xAF 0x01 raw-aac
//            | 0x17 0x00 0 0 0 avc-config-record
//            | (0x17 | 0x27) 0x01 0 0 0 length-prefixed-nal-units
//
// Thread: the one that calls Start; the session's callbacks, the timers,
// SendData and Stop all run there. Lifetime: the caller's; it never owns
// its sink.
#pragma once

#include <deque>
#include <string>

#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "media/ts2flv_h264.h"
#include "rtmp/kv_rtmp_cli_session_sink_base.h"

class IRtmpPublisherSink
{
public:
    // 0 when the stream is published, else the failure.
    virtual void OnPublisherStart(int nResult) = 0;
    // 4 after the session ended for good, or the server's result when a
    // publish failed during a reconnect.
    virtual void OnPublisherStop(int nReason) = 0;
    // 1 a reconnect starts, 2 the stream is published again.
    virtual void OnPublisherReconnect(int nStatus) = 0;

protected:
    ~IRtmpPublisherSink() = default;
};

class IRtmpPublisher
{
public:
    enum DataType { DATA_TYPE_AAC_ADTS = 0, DATA_TYPE_H264_ANNEXB = 1 };

    virtual int Start(IRtmpPublisherSink* pSink, const std::string& strRtmpUrl, DWORD dwDataType) = 0;
    virtual int SendData(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen, DataType type) = 0;
    virtual int Stop() = 0;

protected:
    ~IRtmpPublisher() = default;
};

class CRtmpPublisher : public IRtmpPublisher, public CTimerWrapperSink, public CKVRtmpCliSessionSinkBase
{
public:
    enum MediaType {
        MEDIA_AAC_CONFIG = 0,
        MEDIA_AAC_FRAME = 1,
        MEDIA_AVC_CONFIG = 2,
        MEDIA_AVC_KEY_FRAME = 3,
        MEDIA_AVC_FRAME = 4,
    };

    // How many bodies the cache keeps at most; beyond it the oldest frames go.
    static constexpr size_t kMaxCacheSize = 1000;

    CRtmpPublisher();
    virtual ~CRtmpPublisher();
    CRtmpPublisher(const CRtmpPublisher&) = delete;
    CRtmpPublisher& operator=(const CRtmpPublisher&) = delete;

    // 10001 for no sink or a URL without a stream name after its last '/'.
    int Start(IRtmpPublisherSink* pSink, const std::string& strRtmpUrl, DWORD dwDataType) override;
    // 0 sent, cached or ignored (another type); 10001 refused.
    int SendData(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen, DataType type) override;
    int Stop() override;

    void OnTimer(CTimerWrapper* timer) override;

    void OnConnect(int nResult) override;
    void OnPublish(int nResult, const std::string& strStreamName) override;
    void OnStop(int nReason) override;

    int GetPublishStatus() const { return m_publishstatus; }
    size_t GetCacheSize() const { return m_cache_datas.size(); }

private:
    // One cached tag body.
    struct CCacheData
    {
        MediaType type;
        DWORD dwTimeStamp;
        std::string body;
    };

    int Connect2RtmpSvr(const std::string& url);
    int SendAudio(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen);
    int SendVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLen);
    int SendData_i(DWORD dwTimeStamp, MediaType type, const std::string& unit);
    // Sends from the head until the session refuses; false then.
    bool SendCache();
    // Drops the cached frames, keeping the configurations in order.
    void ClearCache();
    void AppendCache(CCacheData data);
    bool SendBody(const CCacheData& data);

    std::string m_strRtmpUrl;
    std::string m_strRtmpAddress;
    std::string m_strMedia;
    bool m_bIsReconnecting = false;
    int m_publishstatus = 0;
    IRtmpPublisherSink* m_pSink = nullptr;
    CSmartPointer<IKVRtmpCliSession> m_pSession;
    std::deque<CCacheData> m_cache_datas;
    CTs2FlvH264 m_h264Converter;
    std::string m_strAudioConfig;
    std::string m_strVideoConfig;
    CTimerWrapper m_statusTimer;
    CTimerWrapper m_reconnectTimer;
    DWORD m_dwGetVideoNum = 0;
    DWORD m_dwGetAudioNum = 0;
    DWORD m_dwPostVideoNum = 0;
    DWORD m_dwPostAudioNum = 0;
};
