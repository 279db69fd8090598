// The play-out side: an audio output thread decodes AAC into the sink's
// audio output as it has room, a video output thread releases H.264 against
// the audio clock, and the video task thread decodes it; pictures reach the
// sink on the creating thread. Queues are held under m_frameLock only while
// tags are taken: decoding and sink calls run outside it, so a sink that
// waits for the creating thread never stalls the producer. Neither output
// thread polls for work: each sleeps until it is due or woken (new tags, a
// moved audio clock, the stop), so a join's first frames leave as soon as
// they are downloaded and due.
#include "live/hls/hls_live_player.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"

namespace {

constexpr auto kAudioPeriod = std::chrono::milliseconds(100);
// PCM blocks the sink's audio output is topped up to.
constexpr int kAudioQueueTarget = 10;
// Audio frames waiting without video: the video has stopped.
constexpr size_t kVideoEndAudioFrames = 10;
constexpr LONGLONG kTicksPerMs = 90;

enum VideoKind { kConfig = 0, kKeyFrame = 1, kFrame = 2 };

}  // namespace

// One FLV AVC packet for the video task thread.
class CHlsLivePlayer::CVideoMsg : public IMsg
{
public:
    CVideoMsg(CHlsLivePlayer* player, int kind, std::string data, DWORD ts)
        : m_player(player), m_kind(kind), m_data(std::move(data)), m_ts(ts)
    {
    }
    int OnMsgHandled() override
    {
        m_player->DecodeVideo(m_kind, m_data, m_ts);
        return RV_OK;
    }

private:
    // Leave joins the task thread before the player goes.
    CHlsLivePlayer* const m_player;
    const int m_kind;
    // The decoder reads it in place.
    std::string m_data;
    const DWORD m_ts;
};

// One decoded picture for the sink, on the creating thread.
class CHlsLivePlayer::CVideoDecodeMsg : public IMsg
{
public:
    CVideoDecodeMsg(std::shared_ptr<IRtmpPlayerSink*> sink, DWORD ts, const BYTE* picture, DWORD length, int width,
                    int height)
        : m_sink(std::move(sink)),
          m_ts(ts),
          m_picture(reinterpret_cast<const char*>(picture), length),
          m_width(width),
          m_height(height)
    {
    }
    int OnMsgHandled() override
    {
        if (IRtmpPlayerSink* sink = *m_sink)
            sink->OnVideo(m_ts, reinterpret_cast<const BYTE*>(m_picture.data()),
                          static_cast<DWORD>(m_picture.size()), m_width, m_height, 0);
        return RV_OK;
    }

private:
    const std::shared_ptr<IRtmpPlayerSink*> m_sink;
    const DWORD m_ts;
    const std::string m_picture;
    const DWORD m_width;
    const DWORD m_height;
};

void CHlsLivePlayer::StartThread()
{
    StopThread();
    m_bStopThread = false;
    m_audioThread = std::thread(&CHlsLivePlayer::AudioThreadFunction, this);
    m_videoThread = std::thread(&CHlsLivePlayer::VideoThreadFunction, this);
}

void CHlsLivePlayer::StopThread()
{
    m_bStopThread = true;
    WakeOutputThreads();
    if (m_audioThread.joinable())
        m_audioThread.join();
    if (m_videoThread.joinable())
        m_videoThread.join();
}

void CHlsLivePlayer::WakeOutputThreads()
{
    // Taking the lock orders this after a waiter's last look at the queues.
    { std::lock_guard<std::mutex> lock(m_frameLock); }
    m_outputWake.notify_all();
}

void CHlsLivePlayer::SignalAudioClock()
{
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        ++m_audioClockMoves;
    }
    m_outputWake.notify_all();
}

void CHlsLivePlayer::AudioThreadFunction()
{
    while (!m_bStopThread) {
        // The sink wants more audio than the queue holds: the next frames
        // to come are taken at once, not a period later.
        bool starved = false;
        if (m_bIsSpeaker) {
            // The user speaks: the session's audio stands still.
        } else if (m_bNoAudio) {
            OnlyPopAudio();
        } else {
            const int queued = m_pSink ? m_pSink->OnGetAudioQueueLen() : -1;
            if (queued >= 0 && queued < kAudioQueueTarget) {
                const size_t wanted = static_cast<size_t>(kAudioQueueTarget - queued);
                std::vector<CSmartPointer<CTsTag>> frames;
                {
                    std::lock_guard<std::mutex> lock(m_frameLock);
                    while (!m_audioTags.empty() && frames.size() < wanted) {
                        frames.push_back(m_audioTags.front());
                        m_audioTags.pop_front();
                    }
                }
                starved = frames.size() < wanted;
                for (CSmartPointer<CTsTag>& frame : frames) {
                    m_dwAudioTs = frame->GetTimeStamp() / kTicksPerMs;
                    DecodeAudioFrame(*frame->GetData(), m_dwAudioTs);
                }
                if (!frames.empty())
                    SignalAudioClock();
            }
        }
        std::unique_lock<std::mutex> lock(m_frameLock);
        m_outputWake.wait_for(lock, kAudioPeriod,
                              [&] { return m_bStopThread || (starved && !m_audioTags.empty()); });
    }
}

void CHlsLivePlayer::OnlyPopAudio()
{
    // Closed audio is dropped at its own pace, so the clock video follows
    // keeps moving.
    std::chrono::milliseconds wait(0);
    // The clock moves on by itself once it runs; a start after standing
    // still is a jump the video output thread must hear of.
    bool standing = true;
    while (!m_bStopThread && m_bNoAudio) {
        std::this_thread::sleep_for(wait);
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (m_audioTags.empty()) {
            wait = std::chrono::milliseconds(10);
            standing = true;
            continue;
        }
        const CSmartPointer<CTsTag>& frame = m_audioTags.front();
        m_dwAudioTs = frame->GetTimeStamp() / kTicksPerMs;
        wait = std::chrono::milliseconds(frame->GetDuration() / kTicksPerMs);
        m_audioTags.pop_front();
        if (standing) {
            standing = false;
            ++m_audioClockMoves;
            m_outputWake.notify_all();
        }
    }
}

void CHlsLivePlayer::DecodeAudioFrame(CDataPackage& frame, LONGLONG ts)
{
    if (!m_pAudioDecoder) {
        m_pAudioDecoder = CreateUniAudioDecode(IUniAudioDecoder::kAac, m_nSampleRate, m_nChannels);
        if (!m_pAudioDecoder) {
            RV_LOG_ERROR_THIS("CreateUniAudioDecode error...");
            return;
        }
    }
    // A frame is one block as demultiplexed; the decoder only reads it.
    std::string flat;
    const char* bytes = frame.GetTopLevelReadPtr();
    DWORD length = frame.GetTopLevelLength();
    if (frame.GetNext()) {
        flat = frame.FlattenPackage();
        bytes = flat.data();
        length = static_cast<DWORD>(flat.size());
    }
    unsigned char* pcm = nullptr;
    unsigned int pcmLength = 0;
    unsigned short level = 0;
    m_pAudioDecoder->Decode(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes)), static_cast<int>(length), pcm,
                            pcmLength, level);
    if (pcm && pcmLength > 0 && m_pSink)
        m_pSink->OnAudio(static_cast<DWORD>(ts), pcm, pcmLength, level);
}

void CHlsLivePlayer::VideoThreadFunction()
{
    const int bytesPerMs = m_nChannels * m_nSampleRate * 2 / 1000;
    RV_LOG_INFO_THIS("VideoThreadFunction=" << bytesPerMs);
    bool begun = false;
    while (!m_bStopThread) {
        const unsigned clockMoves = m_audioClockMoves;
        const int held = m_pSink ? m_pSink->OnGetAudioDataSize() : 0;
        // The time of the audio being heard now.
        const LONGLONG clock = m_dwAudioTs - (bytesPerMs > 0 ? held / bytesPerMs : 0);
        std::vector<CSmartPointer<CTsTag>> due;
        unsigned stream = 0;
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock(m_frameLock);
            stream = m_mediaStream;
            while (!m_videoTags.empty() && m_videoTags.front()->GetTimeStamp() / kTicksPerMs <= clock) {
                due.push_back(m_videoTags.front());
                m_videoTags.pop_front();
            }
            ended = begun && due.empty() && m_videoTags.empty() && m_audioTags.size() >= kVideoEndAudioFrames;
            if (due.empty() && !ended && !m_bStopThread && clockMoves == m_audioClockMoves) {
                // Audio the output holds plays at its real pace: the front
                // unit is due when the difference has played. With none held
                // (and, audio closed, none left to drop) the clock stands
                // until audio comes, and this thread is woken then.
                const bool clockStands = held == 0 && (!m_bNoAudio || m_audioTags.empty());
                if (m_videoTags.empty() || clockStands) {
                    m_outputWake.wait(lock);
                } else {
                    const LONGLONG ahead = m_videoTags.front()->GetTimeStamp() / kTicksPerMs - clock;
                    m_outputWake.wait_for(lock, std::chrono::milliseconds(ahead));
                }
                continue;
            }
        }
        for (CSmartPointer<CTsTag>& unit : due) {
            AVCPackageType packetType = AVC_PACKAGE_FRAME;
            CDataPackage* packet = nullptr;
            m_ts2FlvH264.Transfer(unit->GetType(), *unit->GetData(), unit->GetUnitSizes(), packetType, packet);
            if (!packet)
                continue;
            HandleVideoData(packetType, *packet, static_cast<DWORD>(unit->GetTimeStamp() / kTicksPerMs), stream);
            packet->DestroyPackage();
            if (!begun && m_pSink) {
                begun = true;
                m_pSink->OnVideoBegin();
            }
        }
        if (ended && m_pSink) {
            // Audio goes on without video.
            begun = false;
            m_pSink->OnVideoEnd();
        }
    }
}

void CHlsLivePlayer::HandleVideoData(AVCPackageType type, CDataPackage& data, DWORD ts, unsigned stream)
{
    if (data.GetPackageLength() == 0) {
        RV_LOG_INFO_THIS("zero length frame drop it");
        return;
    }
    if (type == AVC_PACKAGE_CONFIG) {
        BYTE* out = nullptr;
        DWORD outLength = 0;
        if (m_bRawTypeNone)
            m_flv2TsH264.TransferFlv(type, data, out, outLength);
        else
            m_pVideoThread->GetMsgQueue()->Post(new CVideoMsg(this, kConfig, data.FlattenPackage(), 0),
                                                IMsgQueue::MP_NORMAL);
        return;
    }
    const bool key = type == AVC_PACKAGE_KEY_FRAME;
    if (key) {
        m_keyFrameStream = stream;
    } else if (m_keyFrameStream != stream) {
        RV_LOG_WARN_THIS("not start with K frame drop this P frame...");
        return;
    }
    if (m_bRawTypeNone) {
        BYTE* out = nullptr;
        DWORD outLength = 0;
        m_flv2TsH264.TransferFlv(type, data, out, outLength);
        if (m_pSink && out && outLength > 0)
            m_pSink->OnVideo(ts, out, outLength, 0, 0, 0);
        return;
    }
    if (key)
        m_bKeyFramePending = true;
    m_pVideoThread->GetMsgQueue()->Post(new CVideoMsg(this, key ? kKeyFrame : kFrame, data.FlattenPackage(), ts),
                                        IMsgQueue::MP_NORMAL);
}

void CHlsLivePlayer::DecodeVideo(int kind, std::string& data, DWORD ts)
{
    if (m_playstatus != kPlaying)
        return;
    if (kind == kConfig) {
        // Takes effect at the next key frame, with a fresh decoder.
        m_strSpsPps = std::move(data);
        return;
    }
    if (m_bKeyFramePending) {
        // Frames queued before a newer key frame are skipped up to it.
        if (kind == kFrame)
            return;
        m_bKeyFramePending = false;
    }
    if (kind == kKeyFrame)
        RecheckDecoder();
    if (!m_pVideoDecoder)
        return;
    LPBYTE picture = nullptr;
    DWORD length = 0;
    int width = 0;
    int height = 0;
    if (m_pVideoDecoder->DecodeFrame(reinterpret_cast<LPBYTE>(&data[0]), static_cast<DWORD>(data.size()),
                                     kind == kKeyFrame, picture, length, width, height) != RV_OK ||
        !picture) {
        RV_LOG_INFO_THIS("DecodeFrame error ");
        return;
    }
    m_pCreatorMsgQueue->Post(new CVideoDecodeMsg(m_pictureSink, ts, picture, length, width, height),
                             IMsgQueue::MP_NORMAL);
}

void CHlsLivePlayer::RecheckDecoder()
{
    if (m_strSpsPps.empty())
        return;
    if (m_pVideoDecoder)
        DestroyUniH264Decode(m_pVideoDecoder);
    m_pVideoDecoder = CreateUniH264Decode(m_nVideoRawType);
    if (!m_pVideoDecoder)
        return;
    int width = 0;
    int height = 0;
    m_pVideoDecoder->SetAVG(reinterpret_cast<LPBYTE>(&m_strSpsPps[0]), static_cast<DWORD>(m_strSpsPps.size()), width,
                            height);
    m_strSpsPps.clear();
}

void CHlsLivePlayer::DestroyDecoders()
{
    if (m_pAudioDecoder)
        DestroyUniAudioDecode(m_pAudioDecoder);
    m_pAudioDecoder = nullptr;
    if (m_pVideoDecoder)
        DestroyUniH264Decode(m_pVideoDecoder);
    m_pVideoDecoder = nullptr;
    m_strSpsPps.clear();
}
