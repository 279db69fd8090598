// The local user's speaking path in a live session: publishes the
// microphone's AAC or Speex and the camera's H.264 in RTP framing over RTMP
// ("av", "audio" or "video" on "<conference>_webvoice"), and plays the
// session's "webvoice" stream to mix and hand back up to two other voices.
//
// Thread: lives on the thread that constructs it (the facade's): every
// operation but SendAudio, SendVideo and GetCurrentAudioLevel, every session
// and HTTP callback and its one timer run there. SendAudio and SendVideo come
// from capture threads; encoding runs on its "Audio" and "Video" task
// threads, whose results come back as messages to the constructing thread.
// Stop waits for a running send call and joins both task threads before it
// releases the encoders; results still queued for the constructing thread
// are dropped. Lifetime: until its owner deletes it; never deletes its sink.
#pragma once

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/http_request.h"
#include "live/live_speaker.h"
#include "live/rtmp_player_sink.h"
#include "media/codec/codec_util.h"
#include "media/ts2flv_h264.h"
#include "rtmp/kv_rtmp_cli_session_sink_base.h"

class AudioEncoder;
class CThreadWrapper;
class IAudioResample;
class IMsgQueue;
class IUniAudioDecoder;
class IUniVideoEnecoder;

enum PublishStatus : DWORD {
    PUBLISH_STATUS_NONE = 0,
    PUBLISH_STATUS_SERVER = 1,
    PUBLISH_STATUS_PING = 2,
    PUBLISH_STATUS_CONNECTING = 3,
    PUBLISH_STATUS_CONNECTED = 4,
    PUBLISH_STATUS_PUBLISHED = 5,
    PUBLISH_STATUS_PLAY = 6,
    PUBLISH_STATUS_FAILED = 7,
    PUBLISH_STATUS_RECONNECT = 8,
};

// Pictures given to SendVideo already encoded, as H.264 with start codes.
constexpr int kVideoRawTypeH264 = 255;

class CRtmpPublish : public ILiveSpeaker,
                     public CKVRtmpCliSessionSinkBase,
                     public CTimerWrapperSink,
                     public IHttpRequestSink
{
public:
    // nVideoTypePlay is only logged; nAudioType picks the voices' output
    // format, nVideoSendType the pictures' format (kVideoRawTypeH264: encoded).
    CRtmpPublish(const std::string& strAlbAddress, const std::string& strServerAddress, LONGLONG llSiteID,
                 LONGLONG llUserID, const std::string& strUserName, ServiceType nServiceType,
                 const std::string& strConfID, const std::string& strConfName, const std::string& strUserAppData,
                 int nVideoTypePlay, BOOL bIsAac, int nAudioType, int nVideoSendType);
    ~CRtmpPublish() override;
    CRtmpPublish(const CRtmpPublish&) = delete;
    CRtmpPublish& operator=(const CRtmpPublish&) = delete;

    // Before Start: the facade to report to, and its connect server address.
    void RegisterWrapper(IQzRtmpPublishWrapper* pWrapper, const std::string& strServerAddress) override;
    // dwAVType 1 audio, 2 video, 3 both. 0; 10001 wrong state, null sink, bad
    // type or no task thread; 10008 neither a server nor a load balancer.
    int Start(IQzRtmpPublishSink* pSink, DWORD dwAVType) override;
    int Stop() override;
    void ChangePublishStatus(BOOL bAudio, BOOL bClose) override;
    // While closed, received voices are counted and dropped.
    int CloseAudio(BOOL bClose) override;
    int CloseVideo(BOOL bClose) override;

    int SendAudio(const BYTE* data, DWORD dwLen) override;
    int SendVideo(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh) override;
    unsigned short GetCurrentAudioLevel() override { return m_wAudioLevel.load(std::memory_order_relaxed); }

    DWORD GetPublishStatus() const { return m_publishstatus.load(); }

    void OnTimer(CTimerWrapper* timer) override;
    void OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data) override;

    void OnConnect(int nResult) override;
    void OnPlay(int nResult) override;
    void OnPublish(int nResult, const std::string& strStreamName) override;
    void OnRecvAVData(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp) override;
    void OnStop(int nReason) override;
    void OnMetaData(CRtmpNotify* notify, DWORD) override;

    // Voice play-out, on the constructing thread: the packets queued over all
    // channels (idle channels go first); one block to the sink; thinning.
    DWORD GetAudioNum();
    void HandleAudio();
    void HandleDrop();

private:
    class CAudioMsg;
    class CVideoMsg;
    class CVideoSendMsg;
    class CVideoRefusedMsg;
    // One received voice packet.
    struct CAudioData
    {
        DWORD channelId = 0;
        DWORD ssrc = 0;
        DWORD sequence = 0;
        DWORD timeWord = 0;
        DWORD recvTick = 0;
        std::string frame;
        unsigned char* pcm = nullptr; // the decoder's, valid until it decodes again
        unsigned int pcmLen = 0;
        WORD level = 0;
        IUniAudioDecoder* decoder = nullptr;
    };
    // One received voice with its own decoder and queue, which it owns.
    struct CAudioChannel
    {
        static constexpr DWORD kNoSequence = 0xFFFF;
        DWORD channelId = 0;
        DWORD lastSsrc = 0;
        DWORD lastSequence = kNoSequence;
        DWORD lastTimeWord = 0;
        DWORD lastRecvTick = 0;
        DWORD idleTimeout = 10000;
        IUniAudioDecoder* decoder = nullptr;
        std::list<CAudioData*> queue;
    };
    struct CVideoData_Endoce
    {
        bool bForceKey = false;
        DWORD dwWidth = 0;
        DWORD dwHeight = 0;
        std::string picture;
    };
    struct CVideoData_Send
    {
        AVCPackageType type;
        std::string body;
    };
    // Messages for the constructing thread reach the publisher through this
    // only while it is the one that posted them: Stop clears it while the
    // task threads may read it.
    using Anchor = std::shared_ptr<std::atomic<CRtmpPublish*>>;

    void Ping();
    void Connect();
    void ReportInit(int nResult);
    void ReportLeave();
    void PrintStatus();
    void PlayOutVoices();
    void ReleaseChannel(CAudioChannel* channel);
    void ReleaseSendPaths();
    DWORD MediaTime(DWORD dwTick) const { return dwTick + m_dwStreamId - m_dwPublishTick; }
    int SendToSession(const std::string& body, DWORD dwTime, BOOL bAudio);
    void SendInvoke(const char* action, const char* what);

    // Audio send path.
    int CreateAudioEncoder();
    int EncodeAndPostAudio(const std::string& pcm, const Anchor& anchor);
    void SendAudioPackage(const BYTE* data, DWORD dwLen, WORD level);
    // Video send path.
    int ParseNal(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh);
    int EncodeAndPostVideo(const Anchor& anchor);
    bool OpenVideoEncoder(DWORD dwWidth, DWORD dwHeight);
    void PostVideoRefused(const Anchor& anchor, DWORD dwWidth, DWORD dwHeight);
    void ReportVideoRefused();
    void PostVideoUnit(const Anchor& anchor, std::string unit, DWORD dwWidth, DWORD dwHigh, AVCPackageType type);
    void SendVideoPackage(const std::string& unit, DWORD dwTime, DWORD dwWidth, DWORD dwHigh, AVCPackageType type);
    // Voice reception.
    CAudioChannel* FindOrMakeChannel(DWORD channelId, unsigned int payloadType);
    void PlacePacket(CAudioChannel& channel, CAudioData* packet);

    std::string m_strAlbAddr;
    std::string m_strServerAddr;
    std::string m_strConfID;
    std::string m_strConfName;
    LONGLONG m_llSiteID;
    LONGLONG m_llUserID;
    ServiceType m_nServiceType;
    std::string m_strUserName;
    std::string m_strUserAppData;
    BOOL m_bIsAac;
    std::atomic<BOOL> m_bIsPublishVideo{FALSE};
    std::atomic<BOOL> m_bIsPublishAudio{FALSE};
    DWORD m_dwAudioFrameLen = 0;
    DWORD m_dwSampleRate;
    DWORD m_dwChannels;
    BOOL m_bCloseAudio = FALSE;
    DWORD m_dwLastStatusTick = 0;
    std::atomic<DWORD> m_dwGetAudioNum{0};
    DWORD m_dwPostAudioNum = 0;
    DWORD m_dwRecvAudioNum = 0;
    DWORD m_dwSendAudioNum = 0;
    BOOL m_bFailover = FALSE;
    std::atomic<DWORD> m_publishstatus{PUBLISH_STATUS_NONE};
    IQzRtmpPublishWrapper* m_pWrapper = nullptr;
    IQzRtmpPublishSink* m_pSink = nullptr;
    CTimerWrapper m_timer;
    CSmartPointer<IHttpRequest> m_pRequest;
    CSmartPointer<IKVRtmpCliSession> m_pSession;
    DWORD m_dwStreamId = 0;
    DWORD m_dwPublishTick = 0;
    std::string m_strPcmBuffer;
    CodecUtil m_mixer;
    AudioEncoder* m_pAudioEncoder = nullptr;
    IAudioResample* m_pAudioResample = nullptr;
    DWORD m_dwAudioSeq = 0;
    std::deque<std::string> m_audioSendBuffer;
    DWORD m_dwMaxAudioSendBuffer = 10;
    std::vector<CAudioChannel*> m_channels;
    CThreadWrapper* m_pAudioThread = nullptr;
    IMsgQueue* m_pOwnerQueue;
    std::atomic<DWORD> m_dwRealFps{15};
    std::atomic<DWORD> m_dwLastForceKeyTime{0xFFFFFFFF};
    DWORD m_dwVideoSeq = 0;
    int m_VideoTypeSend;
    int m_nEncodeColorFormat;
    // Guards the picture queue and the last configuration record.
    CMutexWrapper m_videoEncodeMutex;
    std::list<CVideoData_Endoce> m_videoEncodeList;
    std::list<CVideoData_Send> m_videoSendList;
    CThreadWrapper* m_pVideoThread = nullptr;
    std::string m_strAvcConfig;
    CTs2FlvH264 m_h264Converter;
    std::atomic<DWORD> m_dwGetVideoNum{0};
    DWORD m_dwSendVideoNum = 0;
    DWORD m_dwLastSendVideoNum = 0;
    DWORD m_dwEncodeWidth = 0;
    DWORD m_dwEncodeHeight = 0;
    IUniVideoEnecoder* m_pVideoEncoder = nullptr;
    // The last size no encoder opened for (width, height), on the "Video"
    // thread; none when the last picture was coded.
    std::optional<std::pair<DWORD, DWORD>> m_refusedSize;
    std::atomic<WORD> m_wAudioLevel{0};
    // Held by the capture threads' calls for their whole run and by Stop
    // while it releases what they use.
    std::mutex m_captureMutex;
    Anchor m_anchor;
};
