// The RTMP player's media path: received audio and video go onto one
// timeline in the jitter buffer and leave it on the 10-ms play tick, audio
// paced by the sink's audio queue, video travelling with it to the video
// thread; the catch-up keeps the buffered span bounded.
#include <algorithm>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "live/rtmp/buffer_data.h"
#include "live/rtmp/rtmp_player.h"
#include "live/rtmp/video_msg.h"
#include "media/codec/adts_util.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"

namespace {

// Video arriving after an end of video counts as a new run this late.
constexpr DWORD kVideoRestartMs = 3000;
// Largest step of a stream clock per message: absolute and stray times
// cannot throw the timeline far ahead.
constexpr DWORD kVideoStepCapMs = 500;
constexpr DWORD kAudioStepCapMs = 150;
constexpr DWORD kInitialRecvDiffMs = 500;
// A grown gap estimate shrinks again this long after it grew, a step at a time.
constexpr DWORD kRecvDiffDecayMs = 40000;
constexpr DWORD kRecvDiffStepMs = 20000;
constexpr DWORD kRecvDiffStepDownMs = 1000;
constexpr int kMaxPicturesPerStep = 3;
constexpr DWORD kStarvedMs = 1000;
constexpr DWORD kRefilledSpanMs = 500;
// Audio output queue lengths that pace the play-out.
constexpr int kQueueRoomForFirstAudio = 5;
constexpr int kQueueLow = 2;
constexpr int kQueueFull = 17;
constexpr DWORD kAudioPacketMs = 120;
constexpr int kAacBufferNum = 20;
constexpr int kSpeexBufferNum = 10;
constexpr DWORD kAacConfigLen = 5;
constexpr BYTE kAacSequenceHeader = 0;
constexpr BYTE kAvcKeyFrameByte = 0x17;
constexpr DWORD kAvcHeaderLen = 5;

// The stream's AAC configuration, kept once for the process; empty for Speex.
std::string g_aacConfig;

// Takes the configuration that follows the two header bytes, zero-filled.
void ReadAacConfig(CDataPackage& package)
{
    std::string config(kAacConfigLen, '\0');
    package.Peek(&config[0], kAacConfigLen, 2);
    g_aacConfig = config;
}

}  // namespace

void CRtmpPlayer::OnRecvData(CDataPackage& data, DWORD timestamp)
{
    RV_LOG_DEBUG_THIS("data message, length=" << data.GetPackageLength() << " timestamp=" << timestamp);
}

void CRtmpPlayer::OnRecvAVData(CDataPackage& data, BOOL isAudio, DWORD timestamp)
{
    const DWORD now = get_tick_count();
    if (!isAudio && !m_bInVideo) {
        if (m_dwVideoRestartTick == kUnset) {
            m_dwVideoRestartTick = now;
            RV_LOG_INFO_THIS("Recv video after VideoEndFlag and start timing m_buffers.size=" << m_buffers.size());
        }
        if (now - m_dwVideoRestartTick >= kVideoRestartMs) {
            RV_LOG_INFO_THIS("Recv video after VideoEndFlag difftime=" << now - m_dwVideoRestartTick);
            m_dwVideoRestartTick = kUnset;
            m_bVideoEndFlag = FALSE;
            m_bInVideo = TRUE;
            if (m_pSink)
                m_pSink->OnVideoBegin();
        }
    }
    // The local user speaks: the session's audio is not heard, and video
    // does not wait for it.
    if (m_bIsSpeaker) {
        if (isAudio)
            return;
        ++m_nRecvVideo;
        // Playing consumes the package: the session's own stays untouched.
        const CDataPackagePtr video(data.DuplicatePackage());
        if (video)
            PlayAV(*video, FALSE, timestamp, TRUE);
        return;
    }
    if (!m_bGetAudio && now >= m_dwFirstAudioDeadline)
        m_bGetAudio = TRUE;
    // A dry buffer starts the timeline again at now. The stream clock may
    // have run a few ms ahead of the tick by then, so play times (and the
    // times of pictures) can step back by that much here, as after a
    // catch-up.
    if (m_buffers.empty() || m_dwBaseTick == kUnset) {
        if (m_buffers.empty()) {
            m_nAudioNum = 0;
            m_dwRecvDiff = kInitialRecvDiffMs;
        }
        m_dwBaseTick = now;
        m_dwAudioTimeStamp = kUnset;
        m_dwVideoTimeStamp = kUnset;
    }
    UpdateRecvDiff(now);
    m_dwLastRecvTick = now;
    const DWORD offset = AdvanceStreamClock(isAudio, timestamp);
    m_buffers.emplace_back(m_dwBaseTick + offset, data, isAudio);
    if (!isAudio)
        return;
    ++m_nAudioNum;
    CatchUp(now);
}

void CRtmpPlayer::UpdateRecvDiff(DWORD now)
{
    if (m_dwLastRecvTick == kUnset) {
        m_dwRecvDiff = kInitialRecvDiffMs;
        return;
    }
    if (now <= m_dwLastRecvTick)
        return;
    const DWORD gap = now - m_dwLastRecvTick;
    if (gap > m_dwRecvDiff) {
        m_dwRecvDiff = gap;
        if (m_dwRecvDiff > m_dwMaxDelay) {
            m_dwRecvDiffDecayTick = now + kRecvDiffDecayMs;
            RV_LOG_WARN_THIS("RECVDIFF too big=" << m_dwRecvDiff << ",m_dwMaxDelay=" << m_dwMaxDelay);
            m_dwRecvDiff = std::min(m_dwRecvDiff, 2 * m_dwMaxDelay);
        }
        return;
    }
    if (m_dwRecvDiffDecayTick == 0 || now < m_dwRecvDiffDecayTick)
        return;
    if (m_dwRecvDiff <= m_dwMaxDelay) {
        m_dwRecvDiffDecayTick = 0;
        return;
    }
    if (m_nAudioNum <= 2 * m_nAudioBufferNum || now < m_dwRecvDiffStepTick)
        return;
    m_dwRecvDiff -= kRecvDiffStepDownMs;
    if (m_dwRecvDiff < m_dwMaxDelay) {
        m_dwRecvDiff = m_dwMaxDelay;
        m_dwRecvDiffDecayTick = 0;
    }
    m_dwRecvDiffStepTick = now + kRecvDiffStepMs;
}

DWORD CRtmpPlayer::AdvanceStreamClock(BOOL bAudio, DWORD dwTimeStamp)
{
    DWORD& own = bAudio ? m_dwAudioTimeStamp : m_dwVideoTimeStamp;
    const DWORD other = bAudio ? m_dwVideoTimeStamp : m_dwAudioTimeStamp;
    ++(bAudio ? m_nRecvAudio : m_nRecvVideo);
    // The first message of a kind carries an absolute time: it starts at
    // the other clock instead.
    if (own == kUnset)
        own = other == kUnset ? 0 : other;
    else
        own += std::min(dwTimeStamp, bAudio ? kAudioStepCapMs : kVideoStepCapMs);
    if (other != kUnset && own < other) {
        RV_LOG_WARN_THIS("wrong " << (bAudio ? "audio" : "video") << " timestamp,m_dwAudioTimeStamp="
                                  << m_dwAudioTimeStamp << ",m_dwVideoTimeStamp=" << m_dwVideoTimeStamp);
        own = other;
    }
    return own;
}

void CRtmpPlayer::CatchUp(DWORD now)
{
    if (m_nAudioNum <= m_nAudioBufferNum)
        return;
    const DWORD delay = std::max(m_dwRecvDiff, m_dwMaxDelay);
    if (m_buffers.front().m_dwTimeStamp + delay >= m_buffers.back().m_dwTimeStamp)
        return;
    const DWORD limit = m_buffers.back().m_dwTimeStamp - delay;
    // The oldest audio is decoded unheard, so the decoder keeps its state.
    do {
        if (m_buffers.empty() || m_buffers.front().m_dwTimeStamp >= limit)
            break;
        PlayFront(FALSE);
    } while (m_nAudioNum > m_nAudioBufferNum);
    if (m_buffers.empty())
        return;
    const DWORD first = m_buffers.front().m_dwTimeStamp;
    m_dwAudioTimeStamp = kUnset;
    m_dwVideoTimeStamp = kUnset;
    m_dwBaseTick = now;
    for (CBufferData& entry : m_buffers) {
        const DWORD rel = entry.m_dwTimeStamp > first ? entry.m_dwTimeStamp - first : 0;
        entry.m_dwTimeStamp = now + rel;
        (entry.m_bAudio ? m_dwAudioTimeStamp : m_dwVideoTimeStamp) = rel;
    }
}

DWORD CRtmpPlayer::PlayFront(BOOL bPlay)
{
    CBufferData& entry = m_buffers.front();
    const DWORD time = entry.m_dwTimeStamp;
    if (entry.m_bAudio)
        --m_nAudioNum;
    if (entry.m_pData)
        PlayAV(*entry.m_pData, entry.m_bAudio, time, bPlay);
    m_buffers.pop_front();
    return time;
}

bool CRtmpPlayer::IsVideoEmpty() const
{
    return std::none_of(m_buffers.begin(), m_buffers.end(), [](const CBufferData& entry) { return !entry.m_bAudio; });
}

void CRtmpPlayer::SetBuffering(BOOL bBuffering)
{
    m_bBuffering = bBuffering;
    if (m_pSink)
        m_pSink->OnBuffer(bBuffering);
}

void CRtmpPlayer::PushAudioVideo()
{
    const DWORD now = get_tick_count();
    DeliverPictures(now);
    if (m_buffers.empty()) {
        if (!m_bIsSpeaker && !m_bBuffering && !IsCloseAudioVideo() && now > m_dwLastPlayTick + kStarvedMs)
            SetBuffering(TRUE);
        else if (m_bBuffering && IsCloseAudioVideo())
            SetBuffering(FALSE);
        return;
    }
    if (!m_bIsSpeaker && m_bBuffering) {
        if (!IsCloseAudioVideo() && m_buffers.back().m_dwTimeStamp - m_buffers.front().m_dwTimeStamp < kRefilledSpanMs)
            return;
        SetBuffering(FALSE);
    }
    const auto queueLength = [this] { return m_pSink ? m_pSink->OnGetAudioQueueLen() : 0; };
    // Until the first audio: everything goes as it came, the audio heard
    // only when the output has room.
    while (!m_bGetAudio && !m_buffers.empty()) {
        if (!m_buffers.front().m_bAudio) {
            PlayFront(TRUE);
            continue;
        }
        m_dwLastPlayTs = PlayFront(queueLength() < kQueueRoomForFirstAudio);
        m_bGetAudio = TRUE;
        RV_LOG_INFO_THIS("get audio,begin normal");
    }
    if (!m_bGetAudio)
        return;

    // The audio quota of this step, from what the output still holds.
    const int queued = queueLength();
    int quota = 0;
    if (m_nAudioNum < m_nAudioBufferNum && queued >= kQueueFull && now < m_dwNextAudioTick) {
        quota = 0;
    } else if (queued <= kQueueLow) {
        quota = queued < kQueueLow ? kQueueLow - queued : 1;
    } else {
        if (now < m_dwNextAudioTick)
            return;
        quota = 1;
    }
    m_dwNextAudioTick = now + kAudioPacketMs;
    bool videoPlayed = false;
    while (!m_buffers.empty()) {
        if (!m_buffers.front().m_bAudio) {
            if (videoPlayed && quota == 0)
                break;
            videoPlayed = true;
            ++m_nCallVideo;
        } else {
            const DWORD duration =
                m_nLastAudioLen ? static_cast<DWORD>(m_nLastAudioLen * 1000.0 / m_nSampleRate / m_nChannels / 2.0)
                                : kAudioPacketMs;
            m_dwNextAudioTick = now + duration;
            if (quota == 0)
                break;
            --quota;
            ++m_nCallAudio;
        }
        m_dwLastPlayTs = PlayFront(TRUE);
    }
}

int CRtmpPlayer::PlayAV(CDataPackage& package, BOOL bAudio, DWORD dwTimeStamp, BOOL bPlay)
{
    m_dwLastPlayTick = get_tick_count();
    if (bAudio)
        PlayAudio(package, dwTimeStamp, bPlay);
    else
        PlayVideo(package, dwTimeStamp);
    return RV_OK;
}

void CRtmpPlayer::PlayAudio(CDataPackage& package, DWORD dwTimeStamp, BOOL bPlay)
{
    BYTE head[2] = {0, 0};
    if (m_bNeedAudioDecoder) {
        if (RV_FAILED(package.Peek(head, 1)))
            return;
        FlvSoundType format;
        FlvSoundRate rate;
        BOOL b8Bit = FALSE;
        BOOL bMono = FALSE;
        CKVFlvTag::AnalyzeAudioType(head[0], format, rate, b8Bit, bMono);
        if (m_audio) {
            RV_ASSERT_FAILED("!m_audio");
            DestroyAudioDecoder();
        }
        m_bNeedAudioDecoder = FALSE;
        if (format == FLV_SOUND_AAC) {
            m_bAac = TRUE;
            m_nAudioBufferNum = kAacBufferNum;
            if (package.Peek(head, 2) == RV_OK && head[1] == kAacSequenceHeader) {
                RV_LOG_INFO_THIS("GET AUDIO CONFIG");
                ReadAacConfig(package);
            }
            m_audio = CreateUniAudioDecode(IUniAudioDecoder::kAac, m_nSampleRate, m_nChannels);
            m_nAudioHeadLen = 2;
            return;
        }
        m_bAac = FALSE;
        m_nAudioBufferNum = kSpeexBufferNum;
        m_audio = CreateUniAudioDecode(IUniAudioDecoder::kSpeex, m_nSampleRate, m_nChannels);
        m_nAudioHeadLen = 1;
        g_aacConfig.clear();
    } else if (m_bAac && package.Peek(head, 2) == RV_OK && head[1] == kAacSequenceHeader) {
        RV_LOG_INFO_THIS("GET AUDIO CONFIG on the fly");
        ReadAacConfig(package);
        return;
    }
    if (RV_FAILED(package.AdvancePackageReadPtr(m_nAudioHeadLen)))
        return;
    std::string frame = package.FlattenPackage();
    if (!g_aacConfig.empty()) {
        unsigned char adts[kAdtsHeaderLen];
        int adtsLen = kAdtsHeaderLen;
        if (!GetAdtsFromDecInfo(adts, &adtsLen, reinterpret_cast<const unsigned char*>(g_aacConfig.data()),
                                static_cast<int>(g_aacConfig.size()), static_cast<int>(frame.size()))) {
            RV_ASSERT_FAILED("FALSE");
            return;
        }
        frame.insert(0, reinterpret_cast<const char*>(adts), adtsLen);
    }
    if (m_bNoAudio || !m_audio)
        return;
    unsigned char* pcm = nullptr;
    unsigned int pcmLen = 0;
    unsigned short level = 0;
    m_audio->Decode(reinterpret_cast<unsigned char*>(&frame[0]), static_cast<int>(frame.size()), pcm, pcmLen,
                    level);
    if (!pcm || pcmLen == 0 || !bPlay)
        return;
    m_nLastAudioLen = static_cast<int>(pcmLen);
    if (m_pSink)
        m_pSink->OnAudio(dwTimeStamp, pcm, pcmLen, level);
}

void CRtmpPlayer::PlayVideo(CDataPackage& package, DWORD dwTimeStamp)
{
    BYTE head[2] = {0, 0};
    package.Peek(head, 2);
    AVCPackageType kind = AVC_PACKAGE_FRAME;
    if (head[0] == kAvcKeyFrameByte)
        kind = head[1] == AVC_PACKAGE_KEY_FRAME ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_CONFIG;
    if (RV_FAILED(package.AdvancePackageReadPtr(kAvcHeaderLen)) || package.GetPackageLength() == 0) {
        RV_LOG_WARN_THIS("zero length frame drop it");
        return;
    }
    if (m_bRawH264) {
        BYTE* out = nullptr;
        DWORD outLen = 0;
        m_flv2ts.TransferFlv(kind, package, out, outLen);
        if (m_pSink && out && outLen > 0) {
            m_pSink->OnVideo(dwTimeStamp, out, outLen, 0, 0, 0);
            m_dwLastVideoTick = get_tick_count();
        }
        return;
    }
    // Join does not start without the video thread.
    if (!m_video_thread)
        return;
    // A key frame ends the wait also while video is off, so decoding
    // restarts at a key frame.
    if (kind == AVC_PACKAGE_KEY_FRAME)
        m_bWaitKeyFrame = true;
    if (m_bNoVideo)
        return;
    m_video_thread->GetMsgQueue()->Post(new CVideoMsg(this, package.FlattenPackage(), kind, dwTimeStamp),
                                        IMsgQueue::MP_NORMAL);
}

void CRtmpPlayer::DeliverPictures(DWORD now)
{
    int delivered = 0;
    DWORD lastTs = 0;
    while (!m_videoFrames.empty() && delivered < kMaxPicturesPerStep) {
        const DWORD ts = m_videoFrames.front()->m_dwTimeStamp;
        // One a step at least; more only while they are due. A time below
        // the last one comes from a restarted timeline and is due.
        if (delivered > 0 && ts >= m_dwLastVideoTs && ts > m_dwLastVideoTs + (now - m_dwLastVideoTick))
            break;
        lastTs = ts;
        DeliverPicture(m_pSink);
        ++delivered;
    }
    if (delivered > 0 && lastTs != 0) {
        m_dwLastVideoTick = now;
        m_dwLastVideoTs = lastTs;
    }
}

void CRtmpPlayer::DeliverPicture(IRtmpPlayerSink* sink)
{
    CVideoDecodeMsg* picture = m_videoFrames.front();
    m_videoFrames.pop_front();
    if (sink)
        sink->OnVideo(picture->m_dwTimeStamp, reinterpret_cast<const BYTE*>(picture->m_picture.data()),
                      static_cast<DWORD>(picture->m_picture.size()), picture->m_wWidth, picture->m_wHeight, 0);
    delete picture;
}

void CRtmpPlayer::ClearVideoFrames()
{
    for (CVideoDecodeMsg* picture : m_videoFrames)
        delete picture;
    m_videoFrames.clear();
}

void CRtmpPlayer::DestroyAudioDecoder()
{
    if (m_audio)
        DestroyUniAudioDecode(m_audio);
    m_audio = nullptr;
    m_bNeedAudioDecoder = TRUE;
}

void CRtmpPlayer::DestroyVideoDecoder()
{
    if (m_video)
        DestroyUniH264Decode(m_video);
    m_video = nullptr;
}
