// A camera whose pictures come out odd-sized, through the live speaker and
// the speaker publisher to nginx's RTMP module, with ffprobe reading back
// what was published.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "ohos_host/camera_host.h"
#include "platform/speaker/live_speaker.h"
#include "publish/rtmp_publish.h"
#include "tests/publish/publish_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kVideoOnly = 2;
constexpr int kYv12SendType = 6;

// The codecs ffprobe finds in the stream, read while the main thread runs
// the publisher and the camera keeps sending.
std::string ProbeCodecs(const std::string& url, const TempFolder& folder)
{
    const std::string out = folder / "probe.txt";
    // Without a picture size in the speaker's framing it would analyse for seconds.
    const pid_t pid = SpawnProgram({"ffprobe", "-v", "fatal", "-analyzeduration", "1000000", "-show_entries",
                                    "stream=codec_name", "-of", "csv=p=0", url},
                                   out);
    int status = 0;
    if (!PumpMainUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kWait)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return ReadWholeFile(out);
}

}  // namespace

TEST(OddCameraPublishTest, VideoOfAnOddSizedCameraIsPublished)
{
    // The front camera turns its 641 x 361 pictures upright into 361 x 202 ones.
    OhosHost::SetCameras({{"front", CAMERA_POSITION_FRONT, {{CAMERA_FORMAT_YUV_420_SP, {641, 361}, {30, 30}}}}});
    OhosHost::SetCameraFrames("");
    OhosHost::SetCameraOnDemand(false);
    NginxRtmpPeer nginx("application conf_webvoice { live on; }");
    ASSERT_TRUE(nginx.Running());
    TempFolder folder;
    RecordingPublishSink sink;
    {
        CRtmpPublish publish("", nginx.Host(), 1, 2, "a", 2, "conf", "name", "", 0, TRUE, 0, kYv12SendType);
        ASSERT_EQ(0, publish.Start(&sink, kVideoOnly));
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.inits.empty(); }, kWait));
        ASSERT_EQ(std::vector<int>{6}, sink.inits);
        StLiveSpeaker speaker(&publish, &sink, nullptr);
        speaker.SetSpeakerCamera(true);

        EXPECT_EQ("h264\n", ProbeCodecs("rtmp://" + nginx.Host() + "/conf_webvoice/video", folder));
        EXPECT_EQ(std::vector<int>{6}, sink.inits) << "no encoder failure reported";
        speaker.SetPublisher(nullptr);
        publish.Stop();
    }
    OhosHost::ResetCameraSettings();
    FlushMainThreadDeletes();
    FlushDeferredDeletes();
}
