// The speaker publisher as the live player facade drives it, and the seam
// through which the facade gets one: the publisher lives in a layer above
// the facade, which installs its factory (SetLiveSpeakerFactory).
// Used on the facade's thread; the facade owns each speaker it is given.
#pragma once

#include <string>

#include "live/qz_rtmp_publish.h"
#include "live/rtmp_player_sink.h"

class ILiveSpeaker : public IQzRtmpPublish
{
public:
    virtual ~ILiveSpeaker() = default;

    // Before Start: the facade to report to and the server it connects to.
    virtual void RegisterWrapper(IQzRtmpPublishWrapper* pWrapper, const std::string& strServerAddress) = 0;
    // dwAVType 1 audio, 2 video, 3 both; 0 when started.
    virtual int Start(IQzRtmpPublishSink* pSink, DWORD dwAVType) = 0;
    virtual int Stop() = 0;
    // An invitation opened or closed audio (bAudio) or video.
    virtual void ChangePublishStatus(BOOL bAudio, BOOL bClose) = 0;
    virtual int CloseAudio(BOOL bClose) = 0;
    virtual int CloseVideo(BOOL bClose) = 0;
};

// What a speaker is made with; an empty server address makes it ask the
// load balancer itself.
struct LiveSpeakerParams
{
    std::string strAlbAddress;
    std::string strServerAddress;
    LONGLONG llSiteID = 0;
    LONGLONG llUserID = 0;
    std::string strUserName;
    ServiceType serviceType = 0;
    std::string strConfID;
    std::string strConfName;
    std::string strUserAppData;
    VideoRawType videoRawType = 0;
    BOOL bIsAac = FALSE;
    AudioSampleSizeType audioSampleSizeType = 0;
    VideoRawType sendType = 0;
};

class ILiveSpeakerFactory
{
public:
    // The caller owns the speaker.
    virtual ILiveSpeaker* CreateSpeaker(const LiveSpeakerParams& params) = 0;

protected:
    ~ILiveSpeakerFactory() = default;
};

// The process-wide factory new facades take; null until one is installed.
void SetLiveSpeakerFactory(ILiveSpeakerFactory* factory);
ILiveSpeakerFactory* GetLiveSpeakerFactory();

// A player that can stop playing the session's audio while the local user
// speaks: the facade puts it into speaker mode while its speaker publishes,
// and asks it for the session's audio codec.
class ISpeakerModePlayer
{
public:
    // isSpeaker: the speaker started (TRUE) or stopped; dwPublishAVType the
    // kinds it publishes. 0.
    virtual int StartSpeaker(BOOL isSpeaker, DWORD dwPublishAVType) = 0;
    // 0 with isAac 1 for AAC, 0 for Speex, while playing; else 10001.
    virtual int GetAudioType(BYTE& isAac) = 0;

protected:
    ~ISpeakerModePlayer() = default;
};

// The kinds a speaker publishes (dwPublishAVType): 1 audio, 2 video, 3 both.
inline bool PublishesAudio(DWORD dwPublishAVType) { return dwPublishAVType == 1 || dwPublishAVType == 3; }
inline bool PublishesVideo(DWORD dwPublishAVType) { return dwPublishAVType == 2 || dwPublishAVType == 3; }
