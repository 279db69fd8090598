/*
 * Maps a player kind to a concrete player class, constructs it from the parameters and registers
 * the facade with it before returning it. CDN addresses are handed over after registration, and
 * only to the kinds that take them. The factory holds no state, so a single shared object serves
 * every caller, and each returned player belongs to whoever asked for it.
 */
#include "live/live_player_factory.h"

#include "live/cdn/rtmp_cdn_player.h"
#include "live/hls/hls_live_player.h"
#include "live/httpflv/http_player.h"
#include "live/rtmp/rtmp_player.h"

namespace {

class CDefaultLivePlayerFactory final : public ILivePlayerFactory
{
public:
    IRtmpPlayer* CreatePlayer(LivePlayType type, const LivePlayerParams& params,
                              CLivePlayerWrapper* wrapper) override
    {
        if (type == PLAY_HTTP_FLV)
            return CreateHttpPlayer(params, wrapper);
        if (type == PLAY_HLS)
            return CreateHls(params, wrapper);
        if (type == PLAY_RTMP_CDN)
            return CreateCdnPlayer(params, wrapper);
        // A value outside the four kinds yields null, which the facade reports as a failed join.
        if (type != PLAY_RTMP)
            return nullptr;
        // The RTMP player takes no CDN address.
        auto* player = new CRtmpPlayer(params.llSiteID, params.llUserID, params.strUserName, params.strAlbAddress,
                                       params.videoRawType, params.audioSampleSizeType, params.bIsMobile,
                                       params.strCacheDir, params.bDocByData, params.bDocBySWF,
                                       params.dwDeviceType);
        // params is const; the local copy gives RegisterWrapper a status it may modify without
        // touching the caller's.
        UserStatus status = params.userStatus;
        player->RegisterWrapper(wrapper, params.strConnectSvr, params.strTopSvr, params.bFailover, status);
        return player;
    }

private:
    static IRtmpPlayer* CreateHttpPlayer(const LivePlayerParams& params, CLivePlayerWrapper* wrapper)
    {
        auto* player = new CHttpPlayer(params.llSiteID, params.llUserID, params.strUserName, params.strAlbAddress,
                                       params.videoRawType, params.audioSampleSizeType, params.bIsMobile,
                                       params.strCacheDir, params.bDocByData, params.bDocBySWF,
                                       params.dwDeviceType);
        UserStatus status = params.userStatus;
        player->RegisterWrapper(wrapper, params.strConnectSvr, params.strTopSvr, params.bFailover, status);
        return WithCdn(player, params);
    }

    static IRtmpPlayer* CreateHls(const LivePlayerParams& params, CLivePlayerWrapper* wrapper)
    {
        // This constructor ends with the rate where the other players take the device type, so
        // dwDeviceType does not reach the HLS player.
        auto* player = new CHlsLivePlayer(params.llSiteID, params.llUserID, params.strUserName, params.strAlbAddress,
                                          params.videoRawType, params.audioSampleSizeType, params.bIsMobile,
                                          params.strCacheDir, params.bDocByData, params.bDocBySWF,
                                          params.rateValue);
        player->RegisterWrapper(wrapper, params.strConnectSvr, params.strTopSvr, params.bFailover,
                                params.userStatus);
        return WithCdn(player, params);
    }

    template <class Player>
    static IRtmpPlayer* WithCdn(Player* player, const LivePlayerParams& params)
    {
        // One address is enough: both are passed on, and the missing one goes as an empty string.
        // With neither set, SetCdnInfo is not called at all.
        if (!params.strCdn1.empty() || !params.strCdn2.empty())
            player->SetCdnInfo(params.strCdn1, params.strCdn2);
        return player;
    }

    static IRtmpPlayer* CreateCdnPlayer(const LivePlayerParams& params, CLivePlayerWrapper* wrapper)
    {
        // The stream address comes in through the constructor as strRtmpCdnUrl, so the player has
        // it before it is registered.
        auto* player = new CRtmpCDNPlayer(params.llSiteID, params.llUserID, params.strUserName,
                                          params.strAlbAddress, params.videoRawType, params.audioSampleSizeType,
                                          params.bIsMobile, params.strCacheDir, params.bDocByData,
                                          params.bDocBySWF, params.dwDeviceType, params.strRtmpCdnUrl);
        UserStatus status = params.userStatus;
        // Any nonzero BOOL is passed as exactly 1 here.
        player->RegisterWrapper(wrapper, params.strConnectSvr, params.strTopSvr, params.bFailover ? 1 : 0, status);
        // The CDN player takes only the second address: the first is its stream.
        if (!params.strCdn2.empty())
            player->SetCdnInfo(std::string(), params.strCdn2);
        return player;
    }
};

}  // namespace

ILivePlayerFactory* DefaultLivePlayerFactory()
{
    // Built on the first call; the language makes that initialization happen once even when
    // several threads call at the same time.
    static CDefaultLivePlayerFactory factory;
    return &factory;
}
