// The messages between the recorded-session player's creating thread and
// its video thread: coded video to decode (CVideoMsg, handled and deleted
// on the video thread) and what comes back (CVideoDecodeMsg with a picture,
// CVideoNoticeMsg for the end or return of the video, handled on the
// creating thread). Messages coming back hold the player's shared cell, so
// that those still queued when the player goes do nothing.
#pragma once

#include <memory>
#include <string>

#include "base/msg.h"
#include "playback/player/offline_play.h"

class COfflinePlay::CVideoMsg : public IMsg
{
public:
    // Low four bits of the kind, and the flag for pictures not to show.
    enum : int { kConfig = 0, kKeyFrame = 1, kFrame = 2, kKeyMarker = 5, kDecodeOnly = 0x10 };

    CVideoMsg(COfflinePlay* player, const std::string& payload, int kind, DWORD dwTimeStamp, bool sendPicture)
        : m_player(player), m_payload(payload), m_kind(kind), m_dwTimeStamp(dwTimeStamp), m_sendPicture(sendPicture)
    {
    }
    int OnMsgHandled() override;

private:
    COfflinePlay* m_player;
    std::string m_payload;
    int m_kind;
    DWORD m_dwTimeStamp;
    bool m_sendPicture;
};

class COfflinePlay::CVideoDecodeMsg : public IMsg
{
public:
    // dwSeeks: the player's seek count when the frame was taken.
    CVideoDecodeMsg(std::shared_ptr<COfflinePlay*> player, DWORD dwSeeks, DWORD dwTimeStamp, std::string picture,
                    WORD width, WORD height)
        : m_player(std::move(player)),
          m_dwSeeks(dwSeeks),
          m_dwTimeStamp(dwTimeStamp),
          m_picture(std::move(picture)),
          m_width(width),
          m_height(height)
    {
    }
    int OnMsgHandled() override;

private:
    std::shared_ptr<COfflinePlay*> m_player;
    DWORD m_dwSeeks;
    DWORD m_dwTimeStamp;
    std::string m_picture;
    WORD m_width;
    WORD m_height;
};

class COfflinePlay::CVideoNoticeMsg : public IMsg
{
public:
    CVideoNoticeMsg(std::shared_ptr<COfflinePlay*> player, bool begin) : m_player(std::move(player)), m_begin(begin) {}
    int OnMsgHandled() override;

private:
    std::shared_ptr<COfflinePlay*> m_player;
    bool m_begin;
};
