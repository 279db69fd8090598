// The RTMP player's video decoding on its own thread, the application's
// audio and video switches, speaker mode and the audio codec query.
#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/tick.h"
#include "live/live_player_wrapper.h"
#include "live/rtmp/buffer_data.h"
#include "live/rtmp/fake_proxy.h"
#include "live/rtmp/rtmp_player.h"
#include "live/rtmp/video_msg.h"
#include "media/codec/uni_video_decoder.h"
#include "rtmp/amf/amf_boolean.h"
#include "rtmp/amf/amf_null.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/pdu/rtmp_invoke.h"

namespace {

// Decoded pictures waiting beyond this are delivered at once, oldest first.
constexpr size_t kMaxWaitingPictures = 5;

}  // namespace

// Runs one of two jobs by kind: a configuration replaces the decoder, any other frame goes through
// it and its picture is posted back to the player's queue. A frame that is skipped or yields no
// picture still gives RV_OK, so the loss is not reported to the caller.
int CRtmpPlayer::CVideoMsg::OnMsgHandled()
{
    CRtmpPlayer* player = m_player;
    if (player->m_playstatus != kPlaying)
        return RV_OK;
    LPBYTE frame = reinterpret_cast<LPBYTE>(&m_frame[0]);
    const DWORD length = static_cast<DWORD>(m_frame.size());
    // Held until return, so whoever else takes this mutex cannot replace or destroy the decoder in
    // the middle of a decode.
    CLockObjT<CMutexWrapper> lock(player->m_decodeMutex);
    // Handled before the key frame check, because the frames that follow need the decoder made
    // here.
    if (m_kind == AVC_PACKAGE_CONFIG) {
        player->DestroyVideoDecoder();
        player->m_video = CreateUniH264Decode(player->m_videoRawType);
        int width = 0;
        int height = 0;
        if (player->m_video)
            player->m_video->SetAVG(frame, length, width, height);
        return RV_OK;
    }
    if (m_bDelete || !player->m_video)
        return RV_OK;
    // With the flag set, a run of delta, delta, key, delta loses the first two frames; the key
    // frame clears the flag and is decoded, and so is the last one.
    if (player->m_bWaitKeyFrame) {
        if (m_kind != AVC_PACKAGE_KEY_FRAME)
            return RV_OK;
        player->m_bWaitKeyFrame = false;
    }
    const BOOL key = m_kind == AVC_PACKAGE_KEY_FRAME;
    int width = 0;
    int height = 0;
    if (UniVideoPicturesAreI420(player->m_videoRawType)) {
        // The message keeps a packed copy: packed straight from the planes.
        kvvideframe planes = {};
        if (player->m_video->DecodePlanes(frame, length, key, planes, width, height) != RV_OK)
            return RV_OK;
        // The message gets m_self, not the raw player pointer, since it may still be in the queue
        // when the player is gone.
        player->m_pMsgQueue->Post(new CVideoDecodeMsg(player->m_self, m_dwTimeStamp, planes,
                                                      static_cast<WORD>(width), static_cast<WORD>(height)),
                                  IMsgQueue::MP_NORMAL);
        return RV_OK;
    }
    LPBYTE picture = nullptr;
    DWORD pictureLen = 0;
    player->m_video->DecodeFrame(frame, length, key, picture, pictureLen, width, height);
    // No picture came out of this frame, so nothing is posted.
    if (!picture || pictureLen == 0)
        return RV_OK;
    player->m_pMsgQueue->Post(new CVideoDecodeMsg(player->m_self, m_dwTimeStamp, picture, pictureLen,
                                                  static_cast<WORD>(width), static_cast<WORD>(height)),
                              IMsgQueue::MP_NORMAL);
    return RV_OK;
}

// Puts the picture into m_videoFrames, in the order the messages arrive, and then trims the list
// from its front.
int CRtmpPlayer::CVideoDecodeMsg::OnMsgHandled()
{
    // A player destroyed after the post is never touched.
    const std::shared_ptr<CRtmpPlayer*> alive = m_player.lock();
    IRtmpPlayerSink* sink = CFakeProxy::Instance()->GetSink();
    if (!alive || !sink || m_picture.empty())
        return RV_OK;
    CRtmpPlayer* player = *alive;
    // Closed video shows nothing more, pictures decoded before included;
    // nor does a session left since, whatever session plays now.
    if (player->m_bNoVideo || player->m_playstatus != kPlaying)
        return RV_OK;
    // The list now holds a raw pointer to this message, so m_bQueued must be set as well, or
    // OnDestory would delete an object the list still uses.
    player->m_videoFrames.push_back(this);
    m_bQueued = true;
    // With five waiting, this one makes six: the oldest is delivered and five remain.
    // DeliverPicture has to take the front picture off, as nothing else here shortens the list.
    while (player->m_videoFrames.size() > kMaxWaitingPictures) {
        player->m_dwLastVideoTick = get_tick_count();
        // Read before DeliverPicture, while the front message is still in the list.
        player->m_dwLastVideoTs = player->m_videoFrames.front()->m_dwTimeStamp;
        player->DeliverPicture(sink);
    }
    return RV_OK;
}

void CRtmpPlayer::CVideoDecodeMsg::OnDestory()
{
    // Messages that returned early from OnMsgHandled still have the flag false and end here.
    if (!m_bQueued)
        delete this;
}

// Records the wish in m_LastAudio, which StartSpeakerAudio copies back when the mode ends.
// CloseAudio(FALSE) during speaker mode thus leaves m_bNoAudio TRUE until then.
int CRtmpPlayer::CloseAudio(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose << ", m_bNoAudio=" << m_bNoAudio << ", m_LastAudio=" << m_LastAudio);
    m_LastAudio = bClose;
    // In speaker mode the wish waits until the mode ends.
    if (!m_bIsSpeaker)
        m_bNoAudio = bClose;
    return RV_OK;
}

// The local switch takes effect first and does not depend on the connection; the server is told
// afterwards if there is a client.
int CRtmpPlayer::CloseVideo(BOOL bClose)
{
    RV_LOG_INFO_THIS("bClose=" << bClose);
    m_bNoVideo = bClose;
    if (bClose) {
        // Pictures decoded before are not shown, and the frames after the
        // gap cannot be decoded before the next key frame.
        ClearVideoFrames();
        // Set when closing, so the wait is already in place when video is opened again.
        m_bWaitKeyFrame = true;
    }
    if (!m_rtmp_client)
        return RV_OK;
    CRtmpInvoke invoke("disableVideo", 0, TRUE);
    CAmfNull null(TRUE);
    CAmfString stream(kStreamName, 0);
    CAmfBoolean close(bClose ? 1 : 0);
    // The parameters go out in the order they are added: null where RTMP commands carry their
    // command object, then the stream name, then the switch.
    invoke.SetParams(&null);
    invoke.SetParams(&stream);
    invoke.SetParams(&close);
    m_rtmp_client->SendInvoke(invoke);
    return RV_OK;
}

int CRtmpPlayer::StartSpeakerAudio(BOOL isSpeaker)
{
    RV_LOG_INFO_THIS("isSpeaker=" << isSpeaker << ", m_bIsSpeaker=" << m_bIsSpeaker << ", m_bNoAudio=" << m_bNoAudio
                                  << ", m_LastAudio=" << m_LastAudio << ", m_buffers size=" << m_buffers.size()
                                  << ", m_bBuffering=" << m_bBuffering);
    // Acts only on a change of mode. A repeated start would otherwise save the TRUE forced below
    // as the user's wish, and audio would stay off after the mode ends.
    if (!m_bIsSpeaker && isSpeaker) {
        m_LastAudio = m_bNoAudio;
        m_bIsSpeaker = TRUE;
        m_bNoAudio = TRUE;
        // The buffered video is shown now; the buffered audio goes unheard.
        while (!m_buffers.empty()) {
            if (m_buffers.front().m_bAudio) {
                // m_nAudioNum follows the audio entries in m_buffers, so it drops with each one
                // removed.
                --m_nAudioNum;
                m_buffers.pop_front();
            } else {
                // PlayFront must remove the entry itself, or this loop would not end.
                PlayFront(TRUE);
            }
        }
        if (m_bBuffering)
            SetBuffering(FALSE);
    } else if (m_bIsSpeaker && !isSpeaker) {
        m_bIsSpeaker = FALSE;
        m_bNoAudio = m_LastAudio;
    }
    return RV_OK;
}

// Audio and video are handled independently, each with its own status message and sink call. From
// a clear status, starting both sends 0x1800 first and then 0x31800.
int CRtmpPlayer::StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType)
{
    RV_LOG_INFO_THIS("isSpeaker=" << isSpeaker << ", m_bIsSpeaker=" << m_bIsSpeaker
                                  << ", dwPublishAVType=" << dwPublishAVType << ", m_buffers size=" << m_buffers.size()
                                  << ", m_bBuffering=" << m_bBuffering << ", m_bNoAudio=" << m_bNoAudio
                                  << ", m_LastAudio=" << m_LastAudio);
    // Reduces any nonzero value to TRUE, so that !on and the stored flags are plain TRUE or FALSE.
    const BOOL on = isSpeaker ? TRUE : FALSE;
    if (PublishesAudio(dwPublishAVType)) {
        m_userStatus.Set_IsAudioInviting(on);
        m_userStatus.Set_IsAudioChatting(on);
        SendUserStatus();
        m_bIsPublishAudio = on;
        if (m_pWrapperSink)
            m_pWrapperSink->OnChangePublishStatus(TRUE, !on);
    }
    if (PublishesVideo(dwPublishAVType)) {
        m_userStatus.Set_IsVideoInviting(on);
        m_userStatus.Set_IsVideoChatting(on);
        SendUserStatus();
        m_bIsPublishVideo = on;
        if (m_pWrapperSink)
            m_pWrapperSink->OnChangePublishStatus(FALSE, !on);
    }
    // Publishing video alone leaves the playback of audio as it was.
    if (PublishesAudio(dwPublishAVType))
        StartSpeakerAudio(on);
    return RV_OK;
}

int CRtmpPlayer::GetAudioType(BYTE& type)
{
    if (m_playstatus != kPlaying)
        return RV_ERROR_FAILURE;
    // 1 stands for AAC, 0 for anything else; outside playing, type is left untouched.
    type = m_bAac ? 1 : 0;
    return RV_OK;
}
