// The recorded-session player's media path: batches from the reader are
// split into audio (on to the sound feed, which decodes it, speeds it up
// and says the time heard with it), page content (handled at once) and
// video and events (held and released as the sound of their time is
// heard); video goes to the video thread or, in raw mode, straight to the
// sink.
#include <algorithm>
#include <iterator>
#include <optional>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/tick.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/player/offline_play.h"
#include "playback/player/offline_play_video_msg.h"

namespace {

// A batch with more audio and video than this, at normal speed, is a
// backlog to skip; at speed the sound lead the readers hand over at once
// is that much longer.
constexpr size_t kOverloadUnits = 200;
constexpr DWORD kVideoParamDelayMs = 1000;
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
    // How far the recording has come. Page content comes well ahead of its
    // time: it tells nothing of it.
    std::optional<DWORD> reached;
    for (const CFlvData& unit : listData) {
        if (IsMedia(unit) || IsEvent(unit)) {
            reached = std::max(reached.value_or(0), unit.m_dwTimeStamp);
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
    // The batch's sound is on its way first: the clock runs on no further
    // than where it begins until it is heard.
    OnPackage_i(local, TRUE);
    if (reached) {
        m_soundFeed.Reached(*reached);
    }
    ReleaseDue();
}

void COfflinePlay::OnReached(DWORD dwTimeStamp)
{
    m_soundFeed.Reached(dwTimeStamp);
}

void COfflinePlay::ReleaseDue()
{
    const double clock = m_soundFeed.Heard();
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
    if (!m_bStopPending || !m_listEvents.empty() || !m_listVideo.empty() || !m_soundFeed.AllHeard()) {
        return;
    }
    m_bStopPending = FALSE;
    // The time said reaches the end.
    m_soundFeed.SayHeard(0);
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
    m_bStopPending = FALSE;
    m_soundFeed.Restart(dwPosition);
}

void COfflinePlay::OnPackage_i(const std::list<CFlvData>& listData, BOOL bDeliver)
{
    if (!m_bLocalFile) {
        if (listData.empty() && m_listVideo.empty() && m_listEvents.empty() && !m_soundFeed.Waiting()) {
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
            // A seek's catch-up is not heard.
            if (bDeliver && !bOverload) {
                m_soundFeed.Add(unit.m_dwTimeStamp, data);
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

void COfflinePlay::HoldSoundForPicture()
{
    if (m_bWaitFirstVideo && !m_bFirstFrameNotified && !m_bPaddingSeen && m_nVideo != 0) {
        m_soundFeed.HoldForPicture();
    }
}

void COfflinePlay::FollowTheSound()
{
    if (const auto first = m_soundFeed.TakeFirstSound()) {
        LogFirstOpen("audio", first->awaitedSince, first->went);
    }
    ReleaseDue();
    m_soundFeed.SayHeard(kSayEveryMs);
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
        m_soundFeed.PictureShown(dwTimeStamp);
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

void COfflinePlay::LogFirstOpen(const char* what, DWORD dwOpenTick, DWORD dwNow)
{
    RV_LOG_INFO_THIS("COfflinePlay Seconds to open " << what << " time=" << dwNow - dwOpenTick
                                                     << ",dwCurTime=" << dwNow << ",m_dwFirstOpen" << what
                                                     << "Time=" << dwOpenTick);
}
