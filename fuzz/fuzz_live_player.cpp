/*
 * Creates a live player of the wanted type with fixed settings and joins it in the constructor,
 * then leaves and deletes it in the destructor. When the factory gives no player, both steps are
 * skipped.
 */
#include "fuzz/fuzz_live_player.h"

#include "fuzz/fuzz_http.h"
#include "fuzz/fuzz_main_thread.h"

namespace {

const char kAlbAddress[] = "http://alb.example";

LivePlayerParams Params()
{
    LivePlayerParams params;
    params.llSiteID = 3;
    params.llUserID = 7;
    params.strUserName = "Ann Lee";
    params.strAlbAddress = kAlbAddress;
    params.strConnectSvr = "connect.example";
    params.strTopSvr = "top1";
    params.strCdn1 = "http://cdn.example/";
    // The CDN player joins only with a stream named at the end.
    params.strRtmpCdnUrl = "rtmp://cdn.example/live/c1";
    return params;
}

}  // namespace

CFuzzLivePlayer::CFuzzLivePlayer(LivePlayType type)
    : m_wrapper(3, 7, "Ann Lee", kAlbAddress, 0, 0, FALSE, std::string(), std::string(), FALSE, FALSE, 0)
{
    StartFuzzMainThread();
    m_player = DefaultLivePlayerFactory()->CreatePlayer(type, Params(), &m_wrapper);
    if (m_player) {
        m_player->Join(&m_sink, 3, "c1", "a b", "k=v", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
    }
}

CFuzzLivePlayer::~CFuzzLivePlayer()
{
    if (m_player) {
        m_player->Leave(0);
        delete m_player;
    }
    // Comes after the player is gone, so requests it started while leaving are forgotten as well.
    CFuzzHttp::Clear();
    FlushFuzzMain();
}
