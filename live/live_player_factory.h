// The one place where the facade's choice of player becomes an object: the
// facade names the kind, the factory makes it, registers the facade with it
// and gives it the CDN addresses its kind takes. Kinds that are not built
// give null. Tests substitute their own factory.
#pragma once

#include <string>

#include "live/rtmp_player.h"
#include "live/user_status.h"

class CLivePlayerWrapper;

// The kinds, as the facade stores them.
enum LivePlayType : DWORD {
    PLAY_RTMP = 0,
    PLAY_HTTP_FLV = 1,
    PLAY_HLS = 2,
    PLAY_RTMP_CDN = 3,
};

// What a new player is made and registered with.
struct LivePlayerParams
{
    LONGLONG llSiteID = 0;
    LONGLONG llUserID = 0;
    std::string strUserName;
    std::string strAlbAddress;
    VideoRawType videoRawType = 0;
    AudioSampleSizeType audioSampleSizeType = 0;
    BOOL bIsMobile = FALSE;
    std::string strCacheDir;
    BOOL bDocByData = FALSE;
    BOOL bDocBySWF = FALSE;
    DWORD dwDeviceType = 0;
    // The HLS player's rate.
    IRtmpPlayer::RateValue rateValue = IRtmpPlayer::RATE_Normal;
    // The load balancer's answer.
    std::string strConnectSvr;
    std::string strTopSvr;
    std::string strCdn1;
    std::string strCdn2;
    // The CDN player's "rtmp://" address.
    std::string strRtmpCdnUrl;
    BOOL bFailover = FALSE;
    UserStatus userStatus;
};

class ILivePlayerFactory
{
public:
    // The caller owns the player and deletes it through IRtmpPlayer.
    virtual IRtmpPlayer* CreatePlayer(LivePlayType type, const LivePlayerParams& params,
                                      CLivePlayerWrapper* wrapper) = 0;

protected:
    ~ILivePlayerFactory() = default;
};

// The library's own players; process-wide, never destroyed.
ILivePlayerFactory* DefaultLivePlayerFactory();
