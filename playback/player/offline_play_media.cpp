// The recorded-session player's media path: batches from the reader are
// split into audio and page content (handled at once) and video and events
// (held and released as the sound of their time is heard), audio is
// decoded and sped up and the time heard said with it, video goes to the
// video thread or, in raw mode, straight to the sink.
#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/tick.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/player/offline_play.h"
#include "playback/player/offline_play_video_msg.h"

namespace {

// A batch with more audio and video than this, at normal speed, is a
// backlog to skip; at speed the sound lead the readers hand over at once
// is that much longer.
constexpr size_t kOverloadUnits = 200;
// A gap in the recording's sound up to this long is played as silence. The
// clock runs on through a silence with the reader: a longer gap is one it
// stood in, while a reader waiting for data handed nothing over, and is
// jumped.
constexpr double kMaxFilledGapMs = 10000;
// The recorder's time stamps wander by a few milliseconds.
constexpr double kGapToleranceMs = 30;
constexpr DWORD kVideoParamDelayMs = 1000;
constexpr DWORD kSlowSpeedChangeMs = 10;
// The reader hands the recording over ahead of its time in the order it
// was recorded, sound and pictures close together: once it has handed
// over this far past where the sound ends, none follows for a while.
constexpr double kSoundEndedMs = 200;
// Where no piece of sound has said the time heard for this long (the last
// second of the recording, a stretch without sound), it is said alone.
constexpr DWORD kSayEveryMs = 100;
// During a seek's catch-up only every tenth picture is shown.
constexpr int kCatchUpShowEvery = 10;

bool IsVideo(const CFlvData& unit)
{
    return unit.m_TagType == TAG_TYPE_AVC_CONFIG || unit.m_TagType == TAG_TYPE_AVC_KEY_FRAME ||
           unit.m_TagType == TAG_TYPE_AVC_FRAME;
}

bool IsMedia(const CFlvData& unit)
{
    return unit.m_TagType == TAG_TYPE_AUDIO || IsVideo(unit);
}

// A moment of the session (a page shown, an annotation, a chat line, a
// layout...), not a page's content handed over ahead of its page.
bool IsEvent(const CFlvData& unit)
{
    return unit.m_TagType == TAG_TYPE_DATA && !(unit.m_pDataInfo && unit.m_pDataInfo->m_dwType == DATA_CACHE);
}

bool IsLayout(const CFlvData& unit)
{
    return unit.m_TagType == TAG_TYPE_DATA && unit.m_pDataInfo && unit.m_pDataInfo->m_dwType == DATA_LAYOUT;
}

std::string Payload(const CFlvData& unit)
{
    return unit.m_pPackage ? unit.m_pPackage->FlattenPackage() : std::string();
}

// Holds an event in time order: one that came late (a side file's, say)
// goes before the later ones already held.
void HoldInOrder(std::list<CFlvData>& held, const CFlvData& unit)
{
    auto at = held.end();
    while (at != held.begin() && std::prev(at)->m_dwTimeStamp > unit.m_dwTimeStamp) {
        --at;
    }
    held.insert(at, unit);
}

// Moves the units at the front of `held` that the clock has reached to the
// end of `due`: a unit waits behind the ones handed over before it.
void TakeDue(std::list<CFlvData>& held, double clock, std::list<CFlvData>& due)
{
    auto end = held.begin();
    while (end != held.end() && end->m_dwTimeStamp <= clock) {
        ++end;
    }
    due.splice(due.end(), held, held.begin(), end);
}

}  // namespace

void COfflinePlay::OnPackage(const std::list<CFlvData>& listData)
{
    // Of the layouts before the place sought (its state) only the batch's
    // last layout counts.
    const CFlvData* lastLayout = nullptr;
    for (const CFlvData& unit : listData) {
        lastLayout = IsLayout(unit) ? &unit : lastLayout;
    }
    std::list<CFlvData> local;
    // How far the recording has come, and where the batch's sound begins.
    // Page content comes well ahead of its time: it tells nothing of it.
    std::optional<DWORD> reached;
    std::optional<DWORD> sound;
    for (const CFlvData& unit : listData) {
        if (IsMedia(unit) || IsEvent(unit)) {
            reached = std::max(reached.value_or(0), unit.m_dwTimeStamp);
        }
        if (unit.m_TagType == TAG_TYPE_AUDIO && !sound) {
            sound = unit.m_dwTimeStamp;
        }
        if (IsVideo(unit)) {
            m_listVideo.push_back(unit);
        } else if (IsEvent(unit)) {
            if (!IsLayout(unit) || unit.m_dwTimeStamp > m_dwSeekTimeStamp || &unit == lastLayout) {
                HoldInOrder(m_listEvents, unit);
            }
        } else {
            local.push_back(unit);
        }
    }
    if (m_listVideo.size() > kMaxQueuedVideo) {
        // A reader far ahead of the audio: start again at a key frame.
        RV_LOG_WARN_THIS("video queue full, dropped size=" << m_listVideo.size());
        m_listVideo.clear();
        m_bGotKeyFrame = FALSE;
    }
    // The clock may run on through what comes before the batch's sound (a
    // silence that sound ends), and past it only once it is handed over:
    // where the output ran dry because this thread stalled, the sound goes
    // on from where it stopped.
    if (reached) {
        m_heardClock.Reached(sound.value_or(*reached), get_tick_count());
    }
    OnPackage_i(local, TRUE);
    if (reached) {
        m_heardClock.Reached(*reached, get_tick_count());
        EndSoundBefore(*reached);
    }
    PlayWaitingSound();
    ReleaseDue();
}

void COfflinePlay::OnReached(DWORD dwTimeStamp)
{
    m_heardClock.Reached(dwTimeStamp, get_tick_count());
    EndSoundBefore(dwTimeStamp);
}

void COfflinePlay::EndSoundBefore(double dReached)
{
    if (m_bSpeedPlay && m_listSound.empty() && dReached > m_dSoundEnd + kSoundEndedMs) {
        m_soundStretch.EndSound();
    }
}

DWORD COfflinePlay::QueuedBytes() const
{
    return m_pSink ? m_pSink->OnGetAudioDataSize() : 0;
}

void COfflinePlay::ReleaseDue()
{
    const double clock = m_heardClock.Heard(QueuedBytes(), get_tick_count());
    m_unheardSound.HeardUpTo(clock);
    std::list<CFlvData> due;
    // Events go ahead of the pictures of their step: a screen share's size
    // before its pictures.
    TakeDue(m_listEvents, clock, due);
    TakeDue(m_listVideo, clock, due);
    if (!due.empty()) {
        OnPackage_i(due, TRUE);
    }
}

void COfflinePlay::EndIfHeard()
{
    if (!m_bStopPending || !m_listEvents.empty() || !m_listVideo.empty() || !m_listSound.empty() ||
        m_soundStretch.Waiting() ||
        !m_heardClock.AllHeard(QueuedBytes(), get_tick_count())) {
        return;
    }
    m_bStopPending = FALSE;
    // The time said reaches the end.
    SayHeard(0);
    // Kept until now: a seek before the stop plays on from its place.
    if (m_flv_reader) {
        m_flv_reader->Stop();
    }
    ReportEnd();
    if (m_pSink) {
        m_pSink->OnStop();
    }
}

void COfflinePlay::Restart(DWORD dwPosition)
{
    m_listVideo.clear();
    m_listEvents.clear();
    m_listSound.clear();
    m_bStopPending = FALSE;
    m_soundStretch.Clear();
    m_unheardSound.Clear();
    m_soundBeforePicture.Clear();
    m_dSoundEnd = dwPosition;
    m_heardClock.Restart(dwPosition, get_tick_count());
}

void COfflinePlay::OnPackage_i(const std::list<CFlvData>& listData, BOOL bDeliver)
{
    if (!m_bLocalFile) {
        if (listData.empty() && m_listVideo.empty() && m_listEvents.empty() && m_listSound.empty()) {
            if (m_pSink) {
                m_pSink->OnBuffer(1);
            }
            m_bBuffering = TRUE;
        } else if (m_bBuffering) {
            m_bBuffering = FALSE;
            if (m_pSink) {
                m_pSink->OnBuffer(0);
            }
        }
    }
    if (listData.empty()) {
        return;
    }
    const DWORD first = listData.front().m_dwTimeStamp;
    if (m_dwLastOnVideoParamTime != 0 && get_tick_count() - m_dwLastOnVideoParamTime > kVideoParamDelayMs) {
        RV_LOG_INFO_THIS("OnVideoParam dwTimeStamp=" << first << ",Width=" << m_dwParamWidth
                                                     << ",Height=" << m_dwParamHeight
                                                     << ",m_dwLastOnVideoParamTime=" << m_dwLastOnVideoParamTime);
        if (m_pSink) {
            m_pSink->OnVideoParam(first, m_dwParamHeight, m_dwParamWidth, 0);
        }
        m_dwLastOnVideoParamTime = 0;
    }
    BOOL bOverload = FALSE;
    const size_t overload = static_cast<size_t>(kOverloadUnits * (m_bSpeedPlay ? std::max(1.0f, m_fSpeed) : 1.0f));
    if (listData.size() > overload) {
        size_t media = 0;
        for (const CFlvData& unit : listData) {
            media += IsMedia(unit) ? 1 : 0;
        }
        if (media > overload) {
            bOverload = TRUE;
            m_bGotKeyFrame = FALSE;
            RV_LOG_WARN_THIS("av data is too much within a short time and skip av datas.size="
                             << listData.size() << ",skip av size=" << media);
        }
    }
    int nFrameCounter = 0;
    for (const CFlvData& unit : listData) {
        const std::string data = Payload(unit);
        switch (unit.m_TagType) {
        case TAG_TYPE_AUDIO:
            if (bOverload) {
                break;
            }
            if (bDeliver && (m_bSpeedPlay || !m_listSound.empty())) {
                m_listSound.push_back(unit);
            } else {
                PlayAudio(unit.m_dwTimeStamp, data, bDeliver);
            }
            break;
        case TAG_TYPE_DATA:
            if (bDeliver) {
                HandleData(unit.m_dwTimeStamp, data, unit.m_pDataInfo);
            }
            break;
        case TAG_TYPE_AVC_CONFIG:
        case TAG_TYPE_AVC_KEY_FRAME:
        case TAG_TYPE_AVC_FRAME:
            if (!OnVideoUnit(unit, data, bOverload, bDeliver, nFrameCounter)) {
                return;
            }
            break;
        default:
            RV_ASSERT_FAILED("FALSE");
            break;
        }
    }
}

void COfflinePlay::PlayAudio(DWORD dwTimeStamp, const std::string& strData, BOOL bDeliver)
{
    if (strData.empty() || !m_pAudioDecoder) {
        return;
    }
    std::string in = strData;
    unsigned char* pcm = nullptr;
    unsigned int length = 0;
    unsigned short level = 0;
    if (m_pAudioDecoder->Decode(reinterpret_cast<unsigned char*>(&in[0]), static_cast<int>(in.size()), pcm, length,
                                level) != RV_OK ||
        !pcm || length == 0 || !bDeliver) {
        return;
    }
    if (WaitingForFirstPicture()) {
        // Sound comes a second ahead of its time: what is of the first
        // picture's time on is heard with it, what the clock has passed
        // meanwhile never.
        m_soundBeforePicture.Add(dwTimeStamp, pcm, length, level);
        m_soundBeforePicture.HeardUpTo(m_heardClock.Heard(QueuedBytes(), get_tick_count()));
        return;
    }
    PlaySoundFromPicture(0);
    PlayDecoded(dwTimeStamp, pcm, length, level);
}

bool COfflinePlay::WaitingForFirstPicture() const
{
    return m_bWaitFirstVideo && !m_bFirstFrameNotified && !m_bPaddingSeen && m_nVideo != 0;
}

void COfflinePlay::PlaySoundFromPicture(DWORD dwTimeStamp)
{
    const std::vector<CUnheardSound::Piece> held = m_soundBeforePicture.TakeFrom(dwTimeStamp);
    for (const CUnheardSound::Piece& piece : held) {
        PlayDecoded(piece.start, piece.pcm.data(), static_cast<DWORD>(piece.pcm.size()), piece.level);
    }
    if (!held.empty()) {
        // Heard with the picture.
        PlayWaitingSound();
    }
}

void COfflinePlay::PlayDecoded(double dStart, const BYTE* pcm, DWORD dwLength, WORD wLevel)
{
    // SoundTouch may still hold sound it was given.
    const double end = std::max(m_dSoundEnd, m_heardClock.HandedEnd(QueuedBytes(), get_tick_count()));
    const double gap = dStart - end;
    if (gap > kGapToleranceMs && gap <= kMaxFilledGapMs) {
        // The recording has no sound there (the presenter was silent): the
        // output plays as much silence, so that the clock goes through it
        // with the output and the sound after it comes at its time.
        const DWORD frameBytes = m_dwChannels * 2;
        const std::vector<BYTE> silence(static_cast<size_t>(gap * m_dwSampleRate / 1000) * frameBytes);
        PlaySound(end, silence.data(), static_cast<DWORD>(silence.size()), 0, true);
    }
    PlaySound(dStart, pcm, dwLength, wLevel);
    LogFirstOpen("audio", m_dwFirstOpenAudioTime);
}

void COfflinePlay::PlaySound(double dStart, const BYTE* pcm, DWORD dwLength, WORD wLevel, bool bSilence)
{
    if (m_dwChannels == 0 || m_dwSampleRate == 0) {
        return;
    }
    m_dSoundEnd = dStart + dwLength * 1000.0 / (m_dwSampleRate * m_dwChannels * 2);
    m_unheardSound.Add(dStart, pcm, dwLength, wLevel);
    if (!m_bSpeedPlay) {
        HandSound(dStart, pcm, dwLength, 1.0);
        return;
    }
    if (bSilence) {
        m_soundStretch.AddSilence(dStart, dwLength);
    } else {
        m_soundStretch.Add(dStart, pcm, dwLength);
    }
}

void COfflinePlay::PlayWaitingSound()
{
    const DWORD start = get_tick_count();
    // A step's share of the recording is decoded, and as much goes through
    // SoundTouch: at the speed, what the output plays in a few sync steps.
    const auto share = static_cast<DWORD>(CSoundStretch::kStepMs * m_fSpeed);
    const DWORD first = m_listSound.empty() ? 0 : m_listSound.front().m_dwTimeStamp;
    // Stamps that go back (a break of the recorder's clock) end the step.
    while (!m_listSound.empty() && m_listSound.front().m_dwTimeStamp - first <= share) {
        const CFlvData unit = std::move(m_listSound.front());
        m_listSound.pop_front();
        PlayAudio(unit.m_dwTimeStamp, Payload(unit), TRUE);
    }
    if (m_bSpeedPlay && m_soundStretch.Waiting()) {
        m_soundStretch.Stretch(
            [this](double dStart, const BYTE* pcm, DWORD dwLength) { HandSound(dStart, pcm, dwLength, m_fSpeed); });
    }
    // The clock runs on no further than the sound still on its way.
    std::optional<double> onItsWay = m_soundStretch.WaitingFrom();
    if (!onItsWay && !m_listSound.empty()) {
        onItsWay = m_listSound.front().m_dwTimeStamp;
    }
    m_heardClock.OnItsWay(onItsWay);
    const bool waits = !m_listSound.empty() || (m_bSpeedPlay && m_soundStretch.Waiting());
    if (waits && !m_soundTimer.IsScheduled()) {
        m_soundTimer.Schedule(this, CTimeValueWrapper(0L), 1);
    }
    if (get_tick_count() - start > kSlowSpeedChangeMs) {
        RV_LOG_WARN_THIS("SoundTouch handle too slow,diff time =" << get_tick_count() - start);
    }
}

void COfflinePlay::HandSound(double dStart, const BYTE* pcm, DWORD dwLength, double dSpeed)
{
    const DWORD now = get_tick_count();
    Say(m_heardClock.Heard(QueuedBytes(), now), pcm, dwLength, now);
    m_heardClock.Handed(dStart, dwLength, dSpeed, now);
}

void COfflinePlay::Say(double dHeard, const BYTE* pcm, DWORD dwLength, DWORD dwNow)
{
    m_dwSaidTime = static_cast<DWORD>(dHeard);
    m_dwSaidTick = dwNow;
    if (m_pSink) {
        m_pSink->OnAudio(m_dwSaidTime, pcm, dwLength, m_unheardSound.LevelAt(dHeard));
    }
}

void COfflinePlay::SayHeard(DWORD dwQuietMs)
{
    const DWORD now = get_tick_count();
    if (now - m_dwSaidTick < dwQuietMs) {
        return;
    }
    const double heard = m_heardClock.Heard(QueuedBytes(), now);
    if (static_cast<DWORD>(heard) != m_dwSaidTime) {
        Say(heard, nullptr, 0, now);
    }
}

void COfflinePlay::FollowTheSound()
{
    PlayWaitingSound();
    ReleaseDue();
    SayHeard(kSayEveryMs);
    EndIfHeard();
}

bool COfflinePlay::OnVideoUnit(const CFlvData& unit, const std::string& strData, BOOL bOverload, BOOL bDeliver,
                               int& nFrameCounter)
{
    const DWORD ts = unit.m_dwTimeStamp;
    if (unit.m_TagType == TAG_TYPE_AVC_CONFIG) {
        if (strData.empty() || m_bAudioOnly) {
            return true;
        }
        m_bGotAvcConfig = TRUE;
        if (m_bRawVideo) {
            ShowRawVideo(ts, AVC_PACKAGE_CONFIG, strData);
            return true;
        }
        if (!m_video_thread) {
            if (CThreadManager::Instance()->CreateTaskThread(m_video_thread, FALSE, CThreadManager::TF_JOINABLE,
                                                             -1) != RV_OK) {
                m_video_thread = nullptr;
            }
            if (!m_video_thread) {
                RV_ASSERT_FAILED("m_video_thread");
                return false;
            }
            m_bDropUntilKey = false;
        }
        PostVideo(strData, 0, ts);
        RV_LOG_INFO_THIS("get avcconfgiure,size=" << strData.size());
        return true;
    }
    const bool key = unit.m_TagType == TAG_TYPE_AVC_KEY_FRAME;
    if (bOverload && !key) {
        return true;
    }
    if (key && !bOverload) {
        m_bGotKeyFrame = TRUE;
    }
    if (!key && !m_bGotKeyFrame) {
        RV_LOG_WARN_THIS("not start with K frame drop this P frame...");
        return true;
    }
    if (strData.empty() || m_bAudioOnly) {
        return true;
    }
    if (m_bCacheVideo) {
        if (key) {
            m_listDecodeCache.clear();
        }
        m_listDecodeCache.push_back(strData);
        m_dwCacheTimeStamp = ts;
    }
    if (m_bNoVideo) {
        return true;
    }
    if (m_bRawVideo) {
        if (key) {
            FilterVideoFrame(strData.data(), static_cast<int>(strData.size()));
        }
        ShowRawVideo(ts, key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME, strData);
        return true;
    }
    if (!m_video_thread) {
        DecodeInline(ts, strData, key ? TRUE : FALSE, bDeliver);
        return true;
    }
    if (key) {
        m_bDropUntilKey = true;
        PostVideo(std::string(), CVideoMsg::kKeyMarker, 0);
    }
    int kind = key ? CVideoMsg::kKeyFrame : CVideoMsg::kFrame;
    if (!bDeliver && ++nFrameCounter % kCatchUpShowEvery != 0) {
        kind |= CVideoMsg::kDecodeOnly;
    }
    PostVideo(strData, kind, ts);
    return true;
}

void COfflinePlay::ShowRawVideo(DWORD dwTimeStamp, AVCPackageType type, const std::string& strData)
{
    BYTE* out = nullptr;
    DWORD length = 0;
    m_flv2ts.TransferFlv(type, reinterpret_cast<const BYTE*>(strData.data()), static_cast<DWORD>(strData.size()),
                         out, length);
    if (!m_pSink || !out || length == 0) {
        return;
    }
    if (type == AVC_PACKAGE_CONFIG) {
        m_pSink->OnVideo(dwTimeStamp, out, length, 0, 0);
        return;
    }
    if (m_bPaddingVideo) {
        return;
    }
    m_pSink->OnVideo(dwTimeStamp, out, length, 0, 0);
    if (!m_bFirstFrameNotified) {
        m_bFirstFrameNotified = TRUE;
        m_pSink->OnFirstFrameNfy();
        PlaySoundFromPicture(dwTimeStamp);
    }
}

void COfflinePlay::DecodeInline(DWORD dwTimeStamp, std::string strData, BOOL bKey, BOOL bDeliver)
{
    if (bKey) {
        FilterVideoFrame(strData.data(), static_cast<int>(strData.size()));
    }
    IUniVideoDecoder* decoder = m_pVideoDecoder;
    if (m_bPaddingVideo || !decoder) {
        return;
    }
    BYTE* picture = nullptr;
    DWORD length = 0;
    int width = 0;
    int height = 0;
    const int rv = decoder->DecodeFrame(reinterpret_cast<BYTE*>(&strData[0]), static_cast<DWORD>(strData.size()),
                                        bKey, picture, length, width, height);
    if (rv != RV_OK) {
        if (rv != RV_ERROR_FAILURE) {
            RV_LOG_ERROR_THIS("decode fail, drop this gop, rv=" << rv);
            m_bGotKeyFrame = FALSE;
        }
        return;
    }
    if (!picture || !m_pSink) {
        return;
    }
    if (bKey && width && height) {
        m_pSink->OnVideoParam(dwTimeStamp, static_cast<DWORD>(height), static_cast<DWORD>(width), 1);
    }
    if (bDeliver) {
        m_pSink->OnVideo(dwTimeStamp, picture, length, static_cast<DWORD>(width), static_cast<DWORD>(height));
    }
}

void COfflinePlay::LogFirstOpen(const char* what, DWORD& dwOpenTick)
{
    if (dwOpenTick == 0xFFFFFFFF) {
        return;
    }
    const DWORD now = get_tick_count();
    RV_LOG_INFO_THIS("COfflinePlay Seconds to open " << what << " time=" << now - dwOpenTick << ",dwCurTime=" << now
                                                     << ",m_dwFirstOpen" << what << "Time=" << dwOpenTick);
    dwOpenTick = 0xFFFFFFFF;
}
