// Video decoding of the recorded-session player on its video thread: the
// decoder rebuilt at the key frame after a new configuration record, the
// padding clips recognised by their key frame's MD5, and the pictures sent
// back to the creating thread while it keeps up.
#include <cstdio>
#include <string>
#include <utility>
#include <strings.h>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "media/codec/uni_video_decoder.h"
#include "playback/player/offline_play_video_msg.h"

namespace {

// Pictures go back only while the creating thread has fewer messages waiting.
constexpr DWORD kMaxPendingPictures = 2;
constexpr int kFramePrefixBytes = 4;

}  // namespace

// The clip's key frame without its 4-byte length prefix hashes to md5.
bool MatchMd5(const BYTE* data, int length, int expectedLength, const std::string& md5)
{
    if (length != expectedLength + kFramePrefixBytes || md5.size() < 32) {
        return false;
    }
    BYTE digest[16];
    CUtilAPI::MD5(data + kFramePrefixBytes, static_cast<unsigned int>(expectedLength), digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
    }
    return strncasecmp(hex, md5.c_str(), 32) == 0;
}

void COfflinePlay::PostVideo(const std::string& strData, int nKind, DWORD dwTimeStamp)
{
    IMsg* msg = new CVideoMsg(this, strData, nKind, dwTimeStamp, true);
    if (m_video_thread->GetMsgQueue()->Post(msg, IMsgQueue::MP_NORMAL) != RV_OK) {
        msg->OnDestory();
    }
}

void COfflinePlay::PostToMain(IMsg* msg)
{
    if (!m_pMainMsgQueue || m_pMainMsgQueue->Post(msg, IMsgQueue::MP_NORMAL) != RV_OK) {
        msg->OnDestory();
    }
}

int COfflinePlay::CVideoMsg::OnMsgHandled()
{
    // Read before the drop check: see Seek.
    const DWORD seeks = m_player->m_dwSeeks;
    const int kind = m_kind & 0x0F;
    if (kind == kConfig) {
        m_player->UpdateSPSorPPS(m_payload);
        return 0;
    }
    if (kind == kKeyMarker) {
        m_player->m_bDropUntilKey = false;
        return 0;
    }
    if (m_player->m_bDropUntilKey) {
        if (kind == kKeyFrame) {
            RV_ASSERT_FAILED("nType !=1");
        }
        return 0;
    }
    if (kind == kKeyFrame) {
        m_player->FilterVideoFrame(m_payload.data(), static_cast<int>(m_payload.size()));
    }
    if (m_player->m_bPaddingVideo) {
        return 0;
    }
    const bool shown = !(m_kind & kDecodeOnly) && m_player->m_pMainMsgQueue->GetPendingCount() < kMaxPendingPictures;
    std::string picture;
    int width = 0;
    int height = 0;
    if (!m_player->DecodeFrame(reinterpret_cast<BYTE*>(&m_payload[0]), static_cast<DWORD>(m_payload.size()),
                               kind == kKeyFrame ? 1 : 0, shown && m_sendPicture ? &picture : nullptr, width,
                               height) ||
        !shown) {
        return 0;
    }
    if (m_sendPicture) {
        m_player->PostToMain(new CVideoDecodeMsg(m_player->m_self, seeks, m_dwTimeStamp, std::move(picture),
                                                 static_cast<WORD>(width), static_cast<WORD>(height)));
    }
    return 0;
}

int COfflinePlay::CVideoDecodeMsg::OnMsgHandled()
{
    COfflinePlay* player = *m_player;
    // A picture of the place before a seek that came after its decoding.
    if (player && player->m_dwSeeks == m_dwSeeks) {
        player->OnDecodedPicture(m_dwTimeStamp, reinterpret_cast<const BYTE*>(m_picture.data()),
                                 static_cast<DWORD>(m_picture.size()), m_width, m_height);
    }
    return 0;
}

int COfflinePlay::CVideoNoticeMsg::OnMsgHandled()
{
    COfflinePlay* player = *m_player;
    if (player && player->GetSink()) {
        if (m_begin) {
            player->GetSink()->OnVideoBegin();
        } else {
            player->GetSink()->OnVideoEnd();
        }
    }
    return 0;
}

// The size is compared here, as the picture is shown: a picture dropped on
// its way (a seek came first) must not take a change of size with it.
void COfflinePlay::OnDecodedPicture(DWORD dwTimeStamp, const BYTE* picture, DWORD length, WORD width, WORD height)
{
    IOfflinePlayerSink* sink = GetSink();
    if (!sink) {
        return;
    }
    if (width != m_wShownWidth || height != m_wShownHeight) {
        m_wShownWidth = width;
        m_wShownHeight = height;
        sink->OnVideoParam(dwTimeStamp, height, width, 1);
    }
    sink->OnVideo(dwTimeStamp, picture, length, width, height);
    if (!m_bFirstFrameNotified) {
        sink->OnFirstFrameNfy();
        m_bFirstFrameNotified = TRUE;
        m_soundFeed.PictureShown(dwTimeStamp);
    }
    if (m_dwFirstOpenVideoTime != 0xFFFFFFFF) {
        LogFirstOpen("video", m_dwFirstOpenVideoTime, get_tick_count());
        m_dwFirstOpenVideoTime = 0xFFFFFFFF;
    }
}

BOOL COfflinePlay::DecodeFrame(BYTE* data, DWORD length, BYTE bKey, std::string* picture, int& width, int& height)
{
    // The picture lies in the decoder's buffer, which a rebuild or the main
    // thread's DestroyDecoders frees: it is copied out under the lock.
    CLockObjT<CMutexWrapper> lock(m_decoderMutex);
    if (bKey) {
        RecheckDecoder();
    }
    IUniVideoDecoder* decoder = m_pVideoDecoder;
    if (!decoder) {
        return FALSE;
    }
    BYTE* out = nullptr;
    DWORD outLength = 0;
    if (decoder->DecodeFrame(data, length, bKey, out, outLength, width, height) != RV_OK || !out || outLength == 0) {
        return FALSE;
    }
    if (picture) {
        picture->assign(reinterpret_cast<const char*>(out), outLength);
    }
    return TRUE;
}

BOOL COfflinePlay::RecheckDecoder()
{
    if (m_strAvcConfig.empty()) {
        return TRUE;
    }
    if (IUniVideoDecoder* old = m_pVideoDecoder.exchange(nullptr)) {
        RV_LOG_INFO_THIS("COfflinePlay::RecheckDecoder===========rebuild======");
        DestroyUniH264Decode(old);
    }
    IUniVideoDecoder* decoder = CreateUniH264Decode(m_nVideoRawType);
    if (decoder) {
        int width = 0;
        int height = 0;
        decoder->SetAVG(reinterpret_cast<LPBYTE>(&m_strAvcConfig[0]), static_cast<DWORD>(m_strAvcConfig.size()),
                        width, height);
        m_strAvcConfig.clear();
        m_pVideoDecoder = decoder;
    }
    return TRUE;
}

void COfflinePlay::UpdateSPSorPPS(const std::string& config)
{
    CLockObjT<CMutexWrapper> lock(m_decoderMutex);
    m_strAvcConfig = config;
}

void COfflinePlay::FilterVideoFrame(const char* data, int length)
{
    CLockObjT<CMutexWrapper> lock(m_paddingMutex);
    for (const VideoPaddingInfo& padding : m_vecPaddingVideo) {
        if (MatchMd5(reinterpret_cast<const BYTE*>(data), length, padding.length, padding.md5)) {
            if (!m_bPaddingVideo) {
                NotifyVideo(false);
            }
            m_bPaddingVideo = true;
            m_bPaddingSeen = true;
            // No picture of the recording comes for a while: its sound
            // plays without one.
            m_soundFeed.PictureShown(0);
            RV_LOG_INFO_THIS("video match md5, type:" << padding.type);
            return;
        }
    }
    if (m_bPaddingVideo) {
        NotifyVideo(true);
        m_bPaddingVideo = false;
    }
}

void COfflinePlay::NotifyVideo(bool begin)
{
    if (m_video_thread && CThreadManager::Instance()->GetCurrentThread() == m_video_thread) {
        PostToMain(new CVideoNoticeMsg(m_self, begin));
        return;
    }
    if (IOfflinePlayerSink* sink = GetSink()) {
        if (begin) {
            sink->OnVideoBegin();
        } else {
            sink->OnVideoEnd();
        }
    }
}
