// The facade's speaker: it opens and closes the speaker publisher, keeps the
// player in speaker mode while the speaker publishes, restarts the speaker
// after every new join and when it loses its connection, and follows the
// kinds (audio, video) the session's invitations open and close.
#include "live/live_player_wrapper.h"

#include <strings.h>

#include "base/log_wrapper.h"

namespace {

// Runs the local user's publishing beside the live player. Both open calls fill a parameter set
// and end in StartSpeaker, which replaces the speaker held; the quick one also registers the
// facade, so the speaker's reports come back through the OnPublish methods. Those reports switch
// the player's speaker mode, arm the one restart timer and go on to the application's sink. The
// mask of published kinds ties this together: opening sets it, invitations change it, and restarts
// and the player's mode read it.
enum PublishKinds : DWORD { kPublishNone = 0, kPublishAudio = 1, kPublishVideo = 2, kPublishBoth = 3 };

const CTimeValueWrapper kRestartAfterFailure(3L, 0);
const CTimeValueWrapper kRestartAfterLoss(1L, 0);

// Kinds after an invitation opened or closed one of them; nothing is
// opened from none.
DWORD ChangedPublishKinds(DWORD kinds, BOOL bAudio, BOOL bClose)
{
    // The kinds are bits. Opening video (bAudio and bClose both FALSE) turns 1 into 3, and closing
    // audio turns 3 into 2. An invitation that changes nothing, such as opening audio when the
    // mask is 1, returns it as it was.
    switch (kinds) {
    case kPublishAudio:
        if (bAudio && bClose)
            return kPublishNone;
        if (!bAudio && !bClose)
            return kPublishBoth;
        return kinds;
    case kPublishVideo:
        if (!bAudio && bClose)
            return kPublishNone;
        if (bAudio && !bClose)
            return kPublishBoth;
        return kinds;
    case kPublishBoth:
        if (bClose)
            return bAudio ? kPublishVideo : kPublishAudio;
        return kinds;
    default:
        return kinds;
    }
}

}  // namespace

bool CLivePlayerWrapper::SpeakerCodec(const std::string& strAudioType, bool emptyIsAac, BOOL& bIsAac) const
{
    if (strAudioType.empty()) {
        bIsAac = emptyIsAac;
        return true;
    }
    // Case is ignored: "AAC" gives TRUE and "Speex" gives FALSE. For an unknown type bIsAac is
    // left unwritten, so callers must test the result first.
    if (strcasecmp(strAudioType.c_str(), "aac") == 0 || strcasecmp(strAudioType.c_str(), "speex") == 0) {
        bIsAac = strcasecmp(strAudioType.c_str(), "aac") == 0;
        return true;
    }
    RV_LOG_ERROR_THIS("unsupported audio encode type,strAudioType=" << strAudioType);
    return false;
}

bool CLivePlayerWrapper::MaySpeak(IQzRtmpPublishSink* pSink) const
{
    if (!pSink) {
        RV_LOG_ERROR_THIS("error IQzRtmpPublishSink* pSink is null !!!");
        return false;
    }
    if (m_bIsVod) {
        RV_LOG_ERROR_THIS("Speaker is disable in VOD!!!");
        return false;
    }
    return true;
}

// Codec, address, user and conference are left to the caller, because the two open calls take them
// from different places.
LiveSpeakerParams CLivePlayerWrapper::SpeakerParams(VideoRawType nSendType) const
{
    LiveSpeakerParams params;
    params.serviceType = m_serviceType;
    params.videoRawType = m_videoRawType;
    params.audioSampleSizeType = m_audioSampleSizeType;
    params.sendType = nSendType;
    return params;
}

ILiveSpeaker* CLivePlayerWrapper::OpenSpeaker(IQzRtmpPublishSink* pSink, LONGLONG llSiteID, LONGLONG llUserID,
                                              const std::string& strUserName, const std::string& strAlbAddress,
                                              VideoRawType nSendType, DWORD dwAVType,
                                              const std::string& strAudioType)
{
    RV_LOG_INFO_THIS("pSink=" << pSink << " llSiteID=" << llSiteID << " llUserID=" << llUserID << " strUserName="
                              << strUserName << " strAlbAddress=" << strAlbAddress << " nSendType=" << nSendType
                              << " dwAVType=" << dwAVType << " strAudioType=" << strAudioType << " m_livePlayer="
                              << m_livePlayer << " m_speaker=" << m_speaker << " m_bIsVod=" << m_bIsVod);
    if (!MaySpeak(pSink))
        return nullptr;
    LiveSpeakerParams params = SpeakerParams(nSendType);
    // An empty type means speex here; the player is not asked, since this speaker can open without
    // one.
    if (!SpeakerCodec(strAudioType, false, params.bIsAac))
        return nullptr;
    params.strAlbAddress = strAlbAddress;
    params.llSiteID = llSiteID;
    params.llUserID = llUserID;
    params.strUserName = strUserName;
    return StartSpeaker(params, pSink, dwAVType, false);
}

ILiveSpeaker* CLivePlayerWrapper::OpenSpeakerQuick(IQzRtmpPublishSink* pSink, VideoRawType nSendType,
                                                   DWORD dwAVType, const std::string& strAudioType)
{
    RV_LOG_INFO_THIS("pSink=" << pSink << " nSendType=" << nSendType << " dwAVType=" << dwAVType
                              << " strAudioType=" << strAudioType << " m_livePlayer=" << m_livePlayer
                              << " m_speaker=" << m_speaker << " m_bIsVod=" << m_bIsVod);
    // The quick speaker borrows the running session's server address, conference and codec, so it
    // needs a player.
    if (!m_livePlayer) {
        RV_LOG_ERROR_THIS("error live player is not exist!!!");
        return nullptr;
    }
    if (!MaySpeak(pSink))
        return nullptr;
    // Kept because each restart passes this sink to Start again and the OnPublish methods report
    // to it. It is in place before StartSpeaker, so a report made during the start finds it.
    m_pPublishSink = pSink;
    // Without a type the speaker speaks the session's codec.
    BYTE playerAac = 0;
    // The cast gives null for a player kind without speaker mode. That, or a GetAudioType answer
    // other than RV_OK, makes sessionAac false, and an empty type then means speex.
    ISpeakerModePlayer* player = dynamic_cast<ISpeakerModePlayer*>(m_livePlayer);
    const bool sessionAac = player && player->GetAudioType(playerAac) == RV_OK && playerAac;
    LiveSpeakerParams params = SpeakerParams(nSendType);
    if (!SpeakerCodec(strAudioType, sessionAac, params.bIsAac))
        return nullptr;
    params.strAlbAddress = m_strAlbAddress;
    params.strServerAddress = m_strConnectSvr;
    params.llSiteID = m_llSiteID;
    params.llUserID = m_llUserID;
    params.strUserName = m_strUserName;
    params.strConfID = m_strConfID;
    params.strConfName = m_strConfNameEnc;
    params.strUserAppData = m_strUserAppData;
    return StartSpeaker(params, pSink, dwAVType, true);
}

ILiveSpeaker* CLivePlayerWrapper::StartSpeaker(const LiveSpeakerParams& params, IQzRtmpPublishSink* pSink,
                                               DWORD dwAVType, bool registered)
{
    // The old speaker goes before the new one is made, so a pointer returned by an earlier open is
    // dead from here on, even if this open then fails.
    if (m_speaker) {
        RV_LOG_WARN_THIS("speaker is exist,and delete it,m_speaker=" << m_speaker);
        DeleteSpeaker();
    }
    if (!m_speakerFactory) {
        RV_LOG_ERROR_THIS("no speaker publisher in this build");
        return nullptr;
    }
    m_speaker = m_speakerFactory->CreateSpeaker(params);
    if (!m_speaker)
        return nullptr;
    if (registered)
        m_speaker->RegisterWrapper(this, m_strConnectSvr);
    if (m_speaker->Start(pSink, dwAVType) != RV_OK) {
        DeleteSpeaker();
        return nullptr;
    }
    m_dwPublishAVType = dwAVType;
    return m_speaker;
}

void CLivePlayerWrapper::CloseSpeaker()
{
    RV_LOG_INFO_THIS("m_speaker=" << m_speaker << " m_dwPublishAVType=" << m_dwPublishAVType);
    if (m_speaker) {
        // The player leaves speaker mode while m_dwPublishAVType still holds the kinds, because
        // they are passed to it; the mask is cleared last.
        SetPlayerSpeakerMode(FALSE);
        DeleteSpeaker();
    }
    m_dwPublishAVType = kPublishNone;
}

void CLivePlayerWrapper::DeleteSpeaker()
{
    // A restart still waiting must not fire on a speaker opened later.
    m_speakerTimer.Cancel();
    if (!m_speaker)
        return;
    // Cleared first: the speaker may report back while it stops.
    ILiveSpeaker* speaker = m_speaker;
    m_speaker = nullptr;
    // With m_speaker null, the OnPublish methods return at their first check, so a report made
    // during Stop neither arms the timer nor reaches the sink.
    speaker->Stop();
    delete speaker;
}

void CLivePlayerWrapper::SetPlayerSpeakerMode(BOOL isSpeaker)
{
    // Without a player the cast also gives null, so callers need no check of their own.
    ISpeakerModePlayer* player = dynamic_cast<ISpeakerModePlayer*>(m_livePlayer);
    if (player)
        player->StartSpeaker(isSpeaker, m_dwPublishAVType);
}

void CLivePlayerWrapper::ScheduleSpeakerRestart(const CTimeValueWrapper& delay)
{
    // At most one restart waits, and the latest request wins: a new join's zero delay replaces the
    // longer wait after a failure.
    m_speakerTimer.Cancel();
    m_speakerTimer.Schedule(this, delay, 1);
}

void CLivePlayerWrapper::RestartSpeaker()
{
    RV_LOG_INFO_THIS("speaker reconnect, m_speaker=" << m_speaker);
    if (!m_speaker)
        return;
    // The same object is started again, so the application's pointer stays good. It is registered
    // anew because a new join may have changed m_strConnectSvr.
    m_speaker->Stop();
    m_speaker->RegisterWrapper(this, m_strConnectSvr);
    m_speaker->Start(m_pPublishSink, m_dwPublishAVType);
}

void CLivePlayerWrapper::OnJoin2(const std::string& /*text*/)
{
    RV_LOG_INFO_THIS("m_speaker=" << m_speaker);
    if (m_speaker)
        ScheduleSpeakerRestart(CTimeValueWrapper(0L, 0));
}

void CLivePlayerWrapper::OnPublishInit(int nResult, BOOL bIsAac)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << " bIsAac=" << bIsAac << " m_dwPublishAVType=" << m_dwPublishAVType
                                << " m_speaker=" << m_speaker << " m_livePlayer=" << m_livePlayer
                                << " m_playType=" << m_playType << " m_bUseHttpFirst=" << m_bUseHttpFirst
                                << " m_bUseHttpNow=" << m_bUseHttpNow);
    if (!m_speaker)
        return;
    // A failed start is retried only while a player exists; without one it falls through and the
    // sink gets nResult.
    if (nResult != RET_JOINED && m_livePlayer) {
        // The application hears only of a speaker that publishes.
        ScheduleSpeakerRestart(kRestartAfterFailure);
        return;
    }
    if (nResult == RET_JOINED) {
        // Reached after restarts too, so the player's mode and the closed audio or video are set
        // again each time publishing resumes.
        if (m_livePlayer)
            SetPlayerSpeakerMode(TRUE);
        ApplyClosedMedia(*m_speaker);
    }
    if (m_pPublishSink)
        m_pPublishSink->OnPublishInit(nResult, bIsAac);
}

void CLivePlayerWrapper::OnPublishLeave(int nReason)
{
    RV_LOG_INFO_THIS("nReason=" << nReason << " m_dwPublishAVType=" << m_dwPublishAVType
                                << " m_speaker=" << m_speaker << " m_livePlayer=" << m_livePlayer);
    if (!m_speaker)
        return;
    SetPlayerSpeakerMode(FALSE);
    // The sink may call CloseSpeaker from inside this report, since nothing after it uses
    // m_speaker. The speaker is not deleted here; that is left to CloseSpeaker or the next open.
    if (m_pPublishSink)
        m_pPublishSink->OnPublishLeave(nReason);
    m_dwPublishAVType = kPublishNone;
}

void CLivePlayerWrapper::OnPublishReconnecting()
{
    RV_LOG_INFO_THIS("m_speaker=" << m_speaker);
    if (!m_speaker)
        return;
    // Stopped at once, not when the timer fires. RestartSpeaker stops it again, so a speaker must
    // accept two Stop calls in a row.
    m_speaker->Stop();
    ScheduleSpeakerRestart(kRestartAfterLoss);
}

void CLivePlayerWrapper::OnChangePublishStatus(BOOL bAudio, BOOL bClose)
{
    RV_LOG_INFO_THIS("before m_speaker=" << m_speaker << ", m_dwPublishAVType=" << m_dwPublishAVType
                                         << ", bAudio=" << bAudio << ", bClose=" << bClose);
    // The mask changes even without a speaker, and before the speaker is told. A later restart
    // uses it: after video is closed from 3, Start gets 1.
    m_dwPublishAVType = ChangedPublishKinds(m_dwPublishAVType, bAudio, bClose);
    if (m_speaker)
        m_speaker->ChangePublishStatus(bAudio, bClose);
    RV_LOG_INFO_THIS("after m_dwPublishAVType=" << m_dwPublishAVType);
}
