// The video path: H.264 packets go to the video thread, which decodes them
// into the one picture buffer; the player's thread hands the waiting picture
// to the sink at the next packet, so display runs one frame behind the
// decoder. Raw mode hands the units on in start-code form instead. While the
// application has video off, the frames since the last key frame are kept
// and fed to the decoder when it switches video on again.
#include "live/httpflv/http_player.h"

#include <cstring>

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "media/codec/uni_video_decoder.h"
#include "media/flv_tag.h"

namespace {

// An FLV tag body for H.264 starts with one byte of frame type and codec, one of packet type and
// three of composition time; the payload follows.
constexpr DWORD kFlvVideoHeaderLen = 5;
constexpr BYTE kAvcKeyFrame = 0x17;

}  // namespace

// One video packet on its way to the video thread; the queue deletes it.
class CHttpPlayer::CVideoMsg : public IMsg
{
public:
    CVideoMsg(CHttpPlayer* player, const std::string& frame, int kind, DWORD time)
        : m_player(player), m_frame(frame), m_kind(kind), m_time(time)
    {
    }

    int OnMsgHandled() override
    {
        return m_player ? m_player->DecodeOnVideoThread(m_frame, m_kind, m_time) : RV_ERROR_FAILURE;
    }

private:
    // Not owned: the player must outlive each message still in the queue, since OnMsgHandled calls
    // straight into it. The frame is a copy, so the sender's packet may go at once.
    CHttpPlayer* const m_player;
    const std::string m_frame;
    const int m_kind;
    const DWORD m_time;
};

void CHttpPlayer::HandleVideoData(CDataPackage& body, DWORD time)
{
    const std::string whole = body.FlattenPackage();
    if (whole.size() <= kFlvVideoHeaderLen) {
        RV_LOG_INFO_THIS("zero length frame drop it");
        return;
    }
    const BYTE frameByte = static_cast<BYTE>(whole[0]);
    const BYTE packetType = static_cast<BYTE>(whole[1]);
    int kind = AVC_PACKAGE_FRAME;
    // A first byte of 0x17 with packet type 1 is a key frame, 0x17 with another type is decoder
    // configuration, and any other first byte, such as 0x27, is a plain frame.
    if (frameByte == kAvcKeyFrame)
        kind = packetType == 1 ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_CONFIG;
    const std::string packet = whole.substr(kFlvVideoHeaderLen);

    // Handled before the video-off test, so the decoder is set up even while video is off and can
    // take the cached frames later.
    if (kind == AVC_PACKAGE_CONFIG) {
        if (m_bRawH264) {
            ConvertAndReport(kind, reinterpret_cast<const BYTE*>(packet.data()), packet.size(), time);
        } else if (m_video_thread) {
            m_video_thread->GetMsgQueue()->Post(new CVideoMsg(this, packet, kind, 0), IMsgQueue::MP_NORMAL);
        } else {
            CLockObjT<CMutexWrapper> lock(m_decodeMutex);
            if (m_video)
                DestroyUniH264Decode(m_video);
            m_video = CreateUniH264Decode(m_videoRawType);
            int width = 0;
            int height = 0;
            if (m_video)
                m_video->SetAVG(reinterpret_cast<LPBYTE>(const_cast<char*>(packet.data())),
                                static_cast<DWORD>(packet.size()), width, height);
            // Without a video thread the reported size comes from here; with one, StorePicture
            // sets it from the decoded pictures.
            m_nVideoWidth = static_cast<DWORD>(width);
            m_nVideoHeight = static_cast<DWORD>(height);
        }
        return;
    }

    // Must come before the m_bNoVideo return, as the cache fills while video is off. A key frame
    // empties the list first and a plain frame cannot start it, so a non-empty list begins with a
    // key frame; CloseVideo relies on that.
    if (m_bFlushDecodeCache) {
        if (kind == AVC_PACKAGE_FRAME && m_decodeCacheList.empty()) {
            RV_LOG_WARN_THIS("cache not start with K ...");
        } else {
            if (kind == AVC_PACKAGE_KEY_FRAME)
                m_decodeCacheList.clear();
            m_dwLastVideoTimestamp = time;
            m_decodeCacheList.push_back(packet);
        }
    }
    if (m_bNoVideo)
        return;
    // Plain frames build on earlier ones, so none goes on until a key frame has come. OnPlayTimer
    // closes this gate again after dropping segments, and CloseVideo does when its cache is empty.
    if (kind == AVC_PACKAGE_KEY_FRAME) {
        m_bGotKeyFrame = 1;
    } else if (!m_bGotKeyFrame) {
        RV_LOG_WARN_THIS("not start with K frame drop this P frame...");
        return;
    }
    if (m_bRawH264) {
        ConvertAndReport(kind, reinterpret_cast<const BYTE*>(packet.data()), packet.size(), time);
        return;
    }
    if (!m_video_thread) {
        LPBYTE picture = nullptr;
        DWORD pictureLen = 0;
        int width = 0;
        int height = 0;
        CLockObjT<CMutexWrapper> lock(m_decodeMutex);
        if (m_video &&
            m_video->DecodeFrame(reinterpret_cast<LPBYTE>(const_cast<char*>(packet.data())),
                                 static_cast<DWORD>(packet.size()), kind == AVC_PACKAGE_KEY_FRAME, picture,
                                 pictureLen, width, height) == RV_OK &&
            picture && m_pSink)
            m_pSink->OnVideo(time, picture, pictureLen, m_nVideoWidth, m_nVideoHeight, 0);
        return;
    }
    // Raised before the post: were the key frame decoded first, the flag would go up after it and
    // the video thread would drop the plain frames that follow. With P1 and P2 queued and K
    // posted, P1 and P2 are skipped and K lowers the flag.
    if (kind == AVC_PACKAGE_KEY_FRAME)
        m_bResetVideoDecoder = true;
    m_video_thread->GetMsgQueue()->Post(new CVideoMsg(this, packet, kind, time), IMsgQueue::MP_NORMAL);
    m_bPicSizeChanged = false;
    DeliverPicture();
}

void CHttpPlayer::DeliverPicture()
{
    if (!m_bPicReady)
        return;
    // The sink is called with the lock held, so StorePicture cannot overwrite the buffer while it
    // is read, but a slow sink holds up the video thread. Without a sink the picture is dropped.
    CLockObjT<CMutexWrapper> lock(m_picLock);
    if (m_pSink && m_pPicBuf)
        m_pSink->OnVideo(m_dwPicTimestamp, m_pPicBuf.get(), m_dwPicLen, m_nVideoWidth, m_nVideoHeight, 0);
    m_bPicReady = false;
}

void CHttpPlayer::ConvertAndReport(int kind, const BYTE* data, DWORD length, DWORD time)
{
    BYTE* out = nullptr;
    DWORD outLen = 0;
    m_flv2ts.TransferFlv(static_cast<AVCPackageType>(kind), data, length, out, outLen);
    if (out && outLen > 0 && m_pSink)
        m_pSink->OnVideo(time, out, outLen, 0, 0, 0);
}

bool CHttpPlayer::PlaysForVideoThread() const
{
    // Read once, so that the comparisons all judge the same value even if the status changes
    // meanwhile.
    const DWORD status = m_playstatus;
    if (status == kPlaying)
        return true;
    return m_bReconnectPlaying &&
           (status == kReconnectPending || status == kChannelOpening || status == kChannelAcknowledged);
}

int CHttpPlayer::DecodeOnVideoThread(const std::string& frame, int kind, DWORD time)
{
    if (!PlaysForVideoThread())
        return RV_OK;
    LPBYTE data = reinterpret_cast<LPBYTE>(const_cast<char*>(frame.data()));
    const DWORD length = static_cast<DWORD>(frame.size());
    // Keeps the decoder from being replaced or fed here while CloseVideo replays its cache.
    CLockObjT<CMutexWrapper> lock(m_decodeMutex);
    if (kind == AVC_PACKAGE_CONFIG) {
        if (m_video)
            DestroyUniH264Decode(m_video);
        m_video = CreateUniH264Decode(m_videoRawType);
        int width = 0;
        int height = 0;
        if (m_video)
            m_video->SetAVG(data, length, width, height);
        return RV_OK;
    }
    if (m_bResetVideoDecoder) {
        // A newer key frame waits in the queue: frames before it are stale.
        if (kind != AVC_PACKAGE_KEY_FRAME)
            return RV_OK;
        m_bResetVideoDecoder = false;
    }
    LPBYTE picture = nullptr;
    DWORD pictureLen = 0;
    int width = 0;
    int height = 0;
    if (!m_video || m_video->DecodeFrame(data, length, kind == AVC_PACKAGE_KEY_FRAME, picture, pictureLen, width,
                                         height) != RV_OK || !picture)
        return RV_OK;
    StorePicture(picture, pictureLen, time, static_cast<DWORD>(width), static_cast<DWORD>(height));
    return RV_OK;
}

void CHttpPlayer::StorePicture(const BYTE* picture, DWORD length, DWORD time, DWORD width, DWORD height)
{
    CLockObjT<CMutexWrapper> lock(m_picLock);
    // A new size lets this picture replace a waiting one: with 640x360 waiting and 1280x720
    // decoded, DeliverPicture would otherwise report the old pixels with the new size.
    if (width != m_nVideoWidth || height != m_nVideoHeight) {
        m_nVideoWidth = width;
        m_nVideoHeight = height;
        m_bPicSizeChanged = true;
    }
    // A waiting picture of the same size is shown first.
    if (m_bPicReady && !m_bPicSizeChanged)
        return;
    if (length > m_dwPicBufSize) {
        // Rounds up to a multiple of 1024 above the length: 3000 gives 3072 and 1024 gives 2048.
        // The buffer never shrinks, and its old contents need no copying because the new picture
        // overwrites them.
        m_dwPicBufSize = (length / 1024 + 1) * 1024;
        m_pPicBuf.reset(new BYTE[m_dwPicBufSize]);
    }
    std::memcpy(m_pPicBuf.get(), picture, length);
    m_dwPicLen = length;
    m_dwPicTimestamp = time;
    m_bPicReady = true;
}

int CHttpPlayer::CloseVideo(BOOL bClose)
{
    RV_LOG_INFO_THIS("CloseVideo " << bClose << " m_bNoVideo=" << static_cast<int>(m_bNoVideo));
    if (!m_bNoVideo && bClose) {
        m_bFlushDecodeCache = 1;
        m_decodeCacheList.clear();
    } else if (m_bNoVideo && !bClose) {
        m_bFlushDecodeCache = 0;
        RV_LOG_INFO_THIS("Decode cache list start,len=" << m_decodeCacheList.size());
        // An empty list means no key frame came while video was off; the decoder may have missed
        // frames, so display waits for the next key frame.
        if (m_decodeCacheList.empty())
            m_bGotKeyFrame = 0;
        bool first = true;
        for (const std::string& cached : m_decodeCacheList) {
            const int kind = first ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME;
            if (m_bRawH264) {
                // Each cached unit gets the time of the newest one, the only time kept.
                ConvertAndReport(kind, reinterpret_cast<const BYTE*>(cached.data()), cached.size(),
                                 m_dwLastVideoTimestamp);
            } else {
                // Brings the decoder up to the present; the pictures are not shown.
                CLockObjT<CMutexWrapper> lock(m_decodeMutex);
                LPBYTE picture = nullptr;
                DWORD pictureLen = 0;
                int width = 0;
                int height = 0;
                if (m_video)
                    m_video->DecodeFrame(reinterpret_cast<LPBYTE>(const_cast<char*>(cached.data())),
                                         static_cast<DWORD>(cached.size()), first, picture, pictureLen, width,
                                         height);
            }
            first = false;
        }
        m_decodeCacheList.clear();
        RV_LOG_INFO_THIS("Decode cache list end");
    }
    m_bNoVideo = bClose ? 1 : 0;
    return RV_OK;
}
