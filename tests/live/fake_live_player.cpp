#include "tests/live/fake_live_player.h"

#include <algorithm>

FakeLivePlayer::~FakeLivePlayer()
{
    m_factory.log.push_back("deleted");
    if (m_factory.current == this)
        m_factory.current = nullptr;
}

int FakeLivePlayer::Join(IRtmpPlayerSink* pSink, ServiceType, const std::string& strConfId,
                         const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp, RateValue,
                         BOOL)
{
    return Log(std::string("Join ") + (pSink ? "sink" : "null") + "|" + strConfId + "|" + strConfName + "|" +
               strUserAppData + "|" + std::to_string(bUseHttp));
}

int FakeLivePlayer::Log(const std::string& call)
{
    m_factory.log.push_back(call);
    return result;
}

IRtmpPlayer* FakeLivePlayerFactory::CreatePlayer(LivePlayType type, const LivePlayerParams& params,
                                                 CLivePlayerWrapper* wrapper)
{
    made.push_back({type, params});
    if (std::find(real.begin(), real.end(), type) != real.end())
        return DefaultLivePlayerFactory()->CreatePlayer(type, params, wrapper);
    current = new FakeLivePlayer(*this);
    return current;
}
