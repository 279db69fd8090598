#include "playback/entry/library_start.h"

#include <mutex>

#include "base/thread_manager.h"
#include "http/http_tunnel.h"
#include "live/live_speaker.h"
#include "net/reactor_thread_factory.h"
#include "publish/rtmp_publish_speaker_factory.h"

CThreadManager* StartLibrary()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        // Before the first Instance(): it starts the network threads.
        CReactorThreadFactory::Install();
        CHttpTunnel::Install();
        // The live player facade makes its speakers through it.
        SetLiveSpeakerFactory(RtmpPublishSpeakerFactory());
    });
    return CThreadManager::Instance();
}
