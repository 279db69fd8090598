/*
 * Builds a new CRtmpPublish from the fields of a LiveSpeakerParams on each call, behind one
 * stateless factory object that every caller shares.
 */
#include "publish/rtmp_publish_speaker_factory.h"

#include "publish/rtmp_publish.h"

namespace {

class CRtmpPublishSpeakerFactory final : public ILiveSpeakerFactory
{
public:
    ILiveSpeaker* CreateSpeaker(const LiveSpeakerParams& p) override
    {
        // The factory keeps no pointer to the publisher, so its lifetime is up to the caller.
        return new CRtmpPublish(p.strAlbAddress, p.strServerAddress, p.llSiteID, p.llUserID, p.strUserName,
                                p.serviceType, p.strConfID, p.strConfName, p.strUserAppData, p.videoRawType,
                                p.bIsAac, p.audioSampleSizeType, p.sendType);
    }
};

}  // namespace

ILiveSpeakerFactory* RtmpPublishSpeakerFactory()
{
    static CRtmpPublishSpeakerFactory factory;
    return &factory;
}
