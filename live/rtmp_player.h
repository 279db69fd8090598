// The one interface through which the application drives a live session,
// whatever transport plays it: the facade implements it and forwards to one
// concrete player that implements it too. Called on the creating thread;
// a player is deleted through this interface. Every operation answers 0 or
// a framework code from 10001 on.
#pragma once

#include <string>

#include "base/types.h"
#include "live/rtmp_player_sink.h"

// The session server's ports; 0 means the scheme's default (no ":port").
struct ServerPortConfig
{
    // Document pages, playlists and segments when no CDN is set.
    WORD wHttpPort = 0;
    // The command channel.
    WORD wWsPort = 0;
};

class IRtmpPlayer
{
public:
    enum RateValue : int {
        RATE_Normal = 0,
        RATE_LowVideo = 1,
        RATE_AudioOnly = 2,
    };

    virtual ~IRtmpPlayer() = default;

    // Returns at once; the outcome comes through the sink's OnJoin.
    virtual int Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfId,
                     const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp,
                     RateValue rate, BOOL bForceFlv) = 0;
    // Joins the main conference when status.dwStatus is 1, else the sub one.
    // Players without double-teacher sessions keep this body, which refuses
    // the join so that it is reported.
    virtual int DTJoin(IRtmpPlayerSink* /*pSink*/, ServiceType /*serviceType*/,
                       const std::string& /*strMainConfId*/, const std::string& /*strMainConfName*/,
                       const std::string& /*strSubConfId*/, const std::string& /*strSubConfName*/,
                       const DoubleTeacherStatus& /*status*/, const std::string& /*strGroupId*/,
                       const std::string& /*strGroupName*/, const std::string& /*strUserAppData*/,
                       BOOL /*bUseHttp*/, RateValue /*rate*/, BOOL /*bForceFlv*/)
    {
        return RV_ERROR_NOT_IMPLEMENTED;
    }
    virtual int SwitchRate(RateValue rate) = 0;
    // Releases everything the session holds.
    virtual int Leave(int reason) = 0;
    virtual int ChatToAll(const std::string& body, const std::string& richText, const std::string& id,
                          const std::string& toSubClass, const std::string& toGroup) = 0;
    virtual int Chat(const std::string& body, const std::string& richText, const std::string& id,
                     DWORD toUserId, const std::string& toSubClass, const std::string& toGroup) = 0;
    virtual int Question(const std::string& id, const std::string& text) = 0;
    virtual int SameQuestion(const std::string& id) = 0;
    // xml as the application built it.
    virtual int VoteSubmit(const std::string& xml) = 0;
    virtual int CloseAudio(BOOL bClose) = 0;
    virtual int CloseVideo(BOOL bClose) = 0;
    virtual int HandleInvite(DWORD type, BOOL bAccept) = 0;
    virtual int HandleRollCall(BOOL bAnswer) = 0;
    virtual int HandUp(BOOL bUp) = 0;
    // The result comes through the sink's OnFileShareDl.
    virtual int DlFileShare(const std::string& url, const std::string& path) = 0;
    // The data centre of later load-balancer requests.
    virtual int SetIdcId(const std::string& idcId) = 0;
    // Answers come through the sink's OnGetUserInfoById.
    virtual int GetUserInfoById(LONGLONG* ids, DWORD count) = 0;
    virtual int ChangeUserName(const std::string& name) = 0;

    ServerPortConfig GetPortConfig() const { return m_portConfig; }
    void SetPortConfig(ServerPortConfig config) { m_portConfig = config; }

protected:
    ServerPortConfig m_portConfig;
};
