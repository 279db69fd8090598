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

// The camera's pace and pictures are the stand-in's own; the settings go
// back to their defaults for the next test, whatever this one's outcome.
class OddCameraPublishTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OhosHost::SetCameraFrames("");
        OhosHost::SetCameraOnDemand(false);
        ASSERT_TRUE(m_nginx.Running());
    }
    void TearDown() override
    {
        OhosHost::ResetCameraSettings();
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }

    // Starts the publisher on video only; it must report its success.
    static void StartVideo(CRtmpPublish& publish, RecordingPublishSink& sink)
    {
        ASSERT_EQ(0, publish.Start(&sink, kVideoOnly));
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.inits.empty(); }, kWait));
        ASSERT_EQ(std::vector<int>{6}, sink.inits);
    }

    NginxRtmpPeer m_nginx{"application conf_webvoice { live on; }"};
};

}  // namespace

TEST_F(OddCameraPublishTest, VideoOfAnOddSizedCameraIsPublished)
{
    // The front camera turns its 641 x 361 pictures upright into 361 x 202 ones.
    OhosHost::SetCameras({{"front", CAMERA_POSITION_FRONT, {{CAMERA_FORMAT_YUV_420_SP, {641, 361}, {30, 30}}}}});
    TempFolder folder;
    RecordingPublishSink sink;
    {
        CRtmpPublish publish("", m_nginx.Host(), 1, 2, "a", 2, "conf", "name", "", 0, TRUE, 0, kYv12SendType);
        ASSERT_NO_FATAL_FAILURE(StartVideo(publish, sink));
        StLiveSpeaker speaker(&publish, &sink, nullptr);
        speaker.SetSpeakerCamera(true);

        EXPECT_EQ("h264\n", ProbeCodecs("rtmp://" + m_nginx.Host() + "/conf_webvoice/video", folder));
        EXPECT_EQ(std::vector<int>{6}, sink.inits) << "no encoder failure reported";
        speaker.SetPublisher(nullptr);
        publish.Stop();
    }
}

// A camera too small to give an upright picture of 2 x 2 publishes nothing:
// the sink hears so, as of any size the encoder refuses.
TEST_F(OddCameraPublishTest, CameraTooSmallToPublishIsReported)
{
    const struct {
        uint32_t width;
        uint32_t height;
    } cameras[] = {{4, 4}, {641, 1}, {1, 641}};  // upright 0 x 0, 1 x 0 and 641 x 1
    for (const auto& camera : cameras) {
        SCOPED_TRACE(std::to_string(camera.width) + "x" + std::to_string(camera.height));
        OhosHost::SetCameras(
            {{"front", CAMERA_POSITION_FRONT, {{CAMERA_FORMAT_YUV_420_SP, {camera.width, camera.height}, {30, 30}}}}});
        RecordingPublishSink sink;
        CRtmpPublish publish("", m_nginx.Host(), 1, 2, "a", 2, "conf", "name", "", 0, TRUE, 0, kYv12SendType);
        ASSERT_NO_FATAL_FAILURE(StartVideo(publish, sink));
        StLiveSpeaker speaker(&publish, &sink, nullptr);
        speaker.SetSpeakerCamera(true);

        EXPECT_TRUE(PumpMainUntil([&] { return sink.inits.size() > 1; }, CaseWait(std::size(cameras))));
        EXPECT_EQ((std::vector<int>{6, 10}), sink.inits);
        speaker.SetPublisher(nullptr);
        publish.Stop();
    }
}
