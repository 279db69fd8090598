/*
 * Fake players and speakers that turn the calls they get into text lines in a shared log, which
 * tests compare for order. The factories note the parameters of each creation and hand out the
 * fakes, which keep a reference to their factory. Their destructors log too, so a factory must
 * outlive its fakes.
 */
#include "tests/live/fake_live_player.h"

#include <algorithm>

FakeLivePlayer::~FakeLivePlayer()
{
    m_factory.log.push_back("deleted");
    // A newer player may have been made before this one is deleted; current must then keep
    // pointing to the newer one.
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
    // For these kinds the creation is still noted in made, but current stays as it was.
    if (std::find(real.begin(), real.end(), type) != real.end())
        return DefaultLivePlayerFactory()->CreatePlayer(type, params, wrapper);
    current = new FakeLivePlayer(*this);
    return current;
}

FakeSpeaker::~FakeSpeaker()
{
    m_factory.log.push_back("speaker deleted");
}

void FakeSpeaker::RegisterWrapper(IQzRtmpPublishWrapper* wrapper, const std::string& server)
{
    Log(std::string("RegisterWrapper ") + (wrapper ? "facade" : "null") + " " + server);
}

int FakeSpeaker::Start(IQzRtmpPublishSink* sink, DWORD kinds)
{
    Log(std::string("Start ") + (sink ? "sink" : "null") + " " + std::to_string(kinds));
    // A null sink gets 10001 whatever startResult says, and the attempt is logged either way.
    return sink ? m_factory.startResult : 10001;
}

int FakeSpeaker::Log(const std::string& call)
{
    m_factory.log.push_back("speaker " + call);
    return RV_OK;
}

ILiveSpeaker* FakeSpeakerFactory::CreateSpeaker(const LiveSpeakerParams& params)
{
    made.push_back(params);
    log.push_back(std::string("speaker made ") + (params.bIsAac ? "aac" : "speex"));
    return new FakeSpeaker(*this);
}
