// The RTMP player's video decoding messages. A CVideoMsg carries a copy of
// one frame to the player's video thread, which decodes it; the picture
// comes back to the player's thread as a CVideoDecodeMsg, which then waits
// in the player's picture list until the play-out delivers it.
#pragma once

#include <memory>
#include <string>

#include "base/msg.h"
#include "live/rtmp/rtmp_player.h"
#include "media/codec/i420_packing.h"

class CRtmpPlayer::CVideoMsg : public IMsg
{
public:
    // The player outlives the message: its destructor joins the video thread.
    // frame: NAL units behind their lengths, or the decoder configuration.
    CVideoMsg(CRtmpPlayer* player, std::string frame, AVCPackageType kind, DWORD dwTimeStamp)
        : m_player(player), m_frame(std::move(frame)), m_kind(kind), m_dwTimeStamp(dwTimeStamp)
    {
    }
    // Runs on the video thread.
    int OnMsgHandled() override;

private:
    CRtmpPlayer* m_player;
    std::string m_frame;
    AVCPackageType m_kind;
    DWORD m_dwTimeStamp;
};

class CRtmpPlayer::CVideoDecodeMsg : public IMsg
{
public:
    // Takes a copy of the picture.
    CVideoDecodeMsg(std::weak_ptr<CRtmpPlayer*> player, DWORD dwTimeStamp, const BYTE* picture, DWORD length,
                    WORD width, WORD height)
        : m_dwTimeStamp(dwTimeStamp),
          m_picture(reinterpret_cast<const char*>(picture), length),
          m_wWidth(width),
          m_wHeight(height),
          m_player(std::move(player))
    {
    }
    // Takes a packed I420 copy of the decoder's planes.
    CVideoDecodeMsg(std::weak_ptr<CRtmpPlayer*> player, DWORD dwTimeStamp, const kvvideframe& planes, WORD width,
                    WORD height)
        : m_dwTimeStamp(dwTimeStamp), m_wWidth(width), m_wHeight(height), m_player(std::move(player))
    {
        AppendPackedI420(planes, width, height, m_picture);
    }
    // Runs on the player's thread: the message moves into the player's
    // picture list, or is dropped when the player or the sink is gone.
    int OnMsgHandled() override;
    // Deletes the message unless the picture list took it.
    void OnDestory() override;

    DWORD m_dwTimeStamp;
    std::string m_picture;
    WORD m_wWidth;
    WORD m_wHeight;

private:
    std::weak_ptr<CRtmpPlayer*> m_player;
    bool m_bQueued = false;
};
