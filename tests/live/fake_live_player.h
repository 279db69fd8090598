// A live player that records what the facade asks of it, and a factory that
// makes such players (or the library's RTMP player) and records each
// choice. Every call goes into one shared log, so tests see the order of
// player calls against sink calls. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "live/live_player_factory.h"
#include "live/live_speaker.h"

class FakeLivePlayerFactory;

class FakeLivePlayer final : public IRtmpPlayer, public ISpeakerModePlayer
{
public:
    FakeLivePlayer(FakeLivePlayerFactory& factory) : m_factory(factory) {}
    ~FakeLivePlayer() override;

    int Join(IRtmpPlayerSink* pSink, ServiceType, const std::string& strConfId, const std::string& strConfName,
             const std::string& strUserAppData, BOOL bUseHttp, RateValue, BOOL) override;
    int SwitchRate(RateValue rate) override { return Log("SwitchRate " + std::to_string(rate)); }
    int Leave(int reason) override { return Log("Leave " + std::to_string(reason)); }
    int ChatToAll(const std::string& body, const std::string& richText, const std::string&, const std::string&,
                  const std::string&) override
    {
        return Log("ChatToAll " + body + "|" + richText);
    }
    int Chat(const std::string& body, const std::string& richText, const std::string&, DWORD, const std::string&,
             const std::string&) override
    {
        return Log("Chat " + body + "|" + richText);
    }
    int Question(const std::string& id, const std::string& text) override { return Log("Question " + id + "|" + text); }
    int SameQuestion(const std::string& id) override { return Log("SameQuestion " + id); }
    int VoteSubmit(const std::string& xml) override { return Log("VoteSubmit " + xml); }
    int CloseAudio(BOOL bClose) override { return Log("CloseAudio " + std::to_string(bClose)); }
    int CloseVideo(BOOL bClose) override { return Log("CloseVideo " + std::to_string(bClose)); }
    int HandleInvite(DWORD, BOOL) override { return Log("HandleInvite"); }
    int HandleRollCall(BOOL) override { return Log("HandleRollCall"); }
    int HandUp(BOOL) override { return Log("HandUp"); }
    int DlFileShare(const std::string&, const std::string&) override { return Log("DlFileShare"); }
    int SetIdcId(const std::string&) override { return Log("SetIdcId"); }
    int GetUserInfoById(LONGLONG*, DWORD) override { return Log("GetUserInfoById"); }
    int ChangeUserName(const std::string& name) override { return Log("ChangeUserName " + name); }
    int StartSpeaker(BOOL isSpeaker, DWORD kinds) override
    {
        return Log("StartSpeaker " + std::to_string(isSpeaker) + " " + std::to_string(kinds));
    }
    int GetAudioType(BYTE& isAac) override
    {
        isAac = aac;
        return result;
    }
    // The session's audio codec GetAudioType answers.
    BYTE aac = 0;

    // What the next operation answers.
    int result = RV_OK;

private:
    int Log(const std::string& call);

    FakeLivePlayerFactory& m_factory;
};

class FakeLivePlayerFactory final : public ILivePlayerFactory
{
public:
    struct Made
    {
        LivePlayType type;
        LivePlayerParams params;
    };

    IRtmpPlayer* CreatePlayer(LivePlayType type, const LivePlayerParams& params,
                              CLivePlayerWrapper* wrapper) override;

    // Kinds for which the library's own player is made instead of a fake.
    std::vector<LivePlayType> real;
    // Every choice, in order.
    std::vector<Made> made;
    // Every call of every fake player, and what tests add.
    std::vector<std::string> log;
    // The fake player alive now, or null.
    FakeLivePlayer* current = nullptr;
};

// A speaker that logs what the facade asks of it into the player factory's
// log, and a factory that makes such speakers and records their parameters.
class FakeSpeakerFactory;
class FakeSpeaker final : public ILiveSpeaker
{
public:
    explicit FakeSpeaker(FakeSpeakerFactory& factory) : m_factory(factory) {}
    ~FakeSpeaker() override;
    void RegisterWrapper(IQzRtmpPublishWrapper* wrapper, const std::string& server) override;
    int Start(IQzRtmpPublishSink* sink, DWORD kinds) override;
    int Stop() override { return Log("Stop"); }
    void ChangePublishStatus(BOOL bAudio, BOOL bClose) override
    {
        Log("ChangePublishStatus " + std::to_string(bAudio) + " " + std::to_string(bClose));
    }
    int CloseAudio(BOOL bClose) override { return Log("CloseAudio " + std::to_string(bClose)); }
    int CloseVideo(BOOL bClose) override { return Log("CloseVideo " + std::to_string(bClose)); }
    int SendAudio(const BYTE*, DWORD) override { return RV_OK; }
    int SendVideo(const BYTE*, DWORD, DWORD, DWORD) override { return RV_OK; }
    unsigned short GetCurrentAudioLevel() override { return 0; }

private:
    int Log(const std::string& call);
    FakeSpeakerFactory& m_factory;
};

class FakeSpeakerFactory final : public ILiveSpeakerFactory
{
public:
    explicit FakeSpeakerFactory(std::vector<std::string>& log) : log(log) {}
    ILiveSpeaker* CreateSpeaker(const LiveSpeakerParams& params) override;
    std::vector<LiveSpeakerParams> made;
    std::vector<std::string>& log;
    // What Start answers.
    int startResult = RV_OK;
};

// The application's publisher sink: its reports land in the factory's log.
class LoggingPublishSink : public IQzRtmpPublishSink
{
public:
    explicit LoggingPublishSink(std::vector<std::string>& log) : m_log(log) {}
    void OnPublishInit(int nResult, BOOL bIsAac) override
    {
        m_log.push_back("sink OnPublishInit " + std::to_string(nResult) + " " + std::to_string(bIsAac));
    }
    void OnPublishLeave(int nReason) override { m_log.push_back("sink OnPublishLeave " + std::to_string(nReason)); }
    void OnPublishAudio(const unsigned char*, unsigned int, unsigned short) override {}
    int OnGetAudioQueueLen() override { return 0; }

private:
    std::vector<std::string>& m_log;
};
