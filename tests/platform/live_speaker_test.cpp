// The live speaker between the stand-in devices, a publisher that records
// what it is handed, and the preview surface.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "ohos_host/audio_host.h"
#include "ohos_host/camera_host.h"
#include "platform/frame.h"
#include "platform/speaker/live_speaker.h"
#include "platform/tick.h"
#include "tests/platform/surface_fixture.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"

namespace {

// Runs the live speaker with a camera and a microphone on one side and a recording publisher on
// the other. A camera picture is cropped, turned upright, kept in the process-wide preview cache
// and sent on as YV12, while microphone blocks go to the publisher as they come. Most tests
// trigger each delivery themselves and compare with ffmpeg's rendering of the same frame; the last
// lets the devices run on their own threads. A registered speaker is found by its publisher and
// destroyed by its sink.
constexpr int kWidth = 712;
constexpr int kHeight = 400;
// 712 * 400 luma bytes and half as many for chroma: 427200.
constexpr size_t kPictureBytes = kWidth * kHeight * 3 / 2;

int64_t g_speakerNow = 5000;

int64_t SpeakerClock()
{
    return g_speakerNow;
}

struct Picture {
    std::vector<uint8_t> bytes;
    DWORD width;
    DWORD height;
};

// Copies everything it is handed, since the senders' buffers are not kept. The lock is there
// because camera and microphone may send from different threads; tests that trigger the deliveries
// themselves read the vectors directly.
class RecordingPublisher : public IQzRtmpPublish
{
public:
    int SendAudio(const BYTE* data, DWORD dwLen) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        audio.insert(audio.end(), data, data + dwLen);
        return 0;
    }
    int SendVideo(const BYTE* data, DWORD dwLen, DWORD dwWidth, DWORD dwHigh) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pictures.push_back({std::vector<uint8_t>(data, data + dwLen), dwWidth, dwHigh});
        return 0;
    }
    unsigned short GetCurrentAudioLevel() override { return 0; }

    // Pictures and audio bytes so far, for threads other than the senders'.
    std::pair<size_t, size_t> Counts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return {pictures.size(), audio.size()};
    }

    std::vector<uint8_t> audio;
    std::vector<Picture> pictures;

private:
    std::mutex m_mutex;
};

// ffmpeg's upright picture of a camera frame: the middle band, turned.
std::vector<uint8_t> FfmpegUpright(const TempFolder& folder, const std::string& nv21, const std::string& turn)
{
    const std::string out = folder / "upright.yuv";
    // The band is 400 wide and 712 high, starting at (1280 - 400) / 2 = 440. A quarter turn makes
    // it the 712x400 picture the publisher gets.
    EXPECT_TRUE(Ffmpeg({"-f", "rawvideo", "-pix_fmt", "nv21", "-s", "1280x720", "-i", nv21, "-vf",
                        "format=yuv420p,crop=400:712:440:0," + turn, "-f", "rawvideo", "-pix_fmt", "yuv420p", out}));
    const std::string bytes = ReadWholeFile(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// YV12 stores V before U and I420 the other way round, so the two chroma planes trade places: U is
// taken from byte 356000 on, V from 284800. A quarter of the luma size is right for a plane only
// because width and height are both even.
std::vector<uint8_t> Yv12ToI420(const std::vector<uint8_t>& yv12)
{
    const size_t luma = kWidth * kHeight;
    const size_t chroma = luma / 4;
    std::vector<uint8_t> i420(yv12.begin(), yv12.begin() + luma);
    i420.insert(i420.end(), yv12.begin() + luma + chroma, yv12.end());
    i420.insert(i420.end(), yv12.begin() + luma, yv12.begin() + luma + chroma);
    return i420;
}

std::vector<uint8_t> CachedPreview()
{
    std::vector<uint8_t> shown;
    // The cache lends its bytes to the callback, so they are copied there. If the callback is not
    // run, the result stays empty and no comparison with a picture succeeds.
    xFrameCacheCamera.GetFrame([&](int width, int height, const uint8_t* bytes) {
        shown.assign(bytes, bytes + PackedI420Size(width, height));
    });
    return shown;
}

class LiveSpeakerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetTickClock(SpeakerClock);
        OhosHost::SetCameraOnDemand(true);
        OhosHost::SetAudioOnDemand(true);
        // One frame of ffmpeg's test pattern, in the camera's NV21 layout, serves both as the
        // camera's picture and as the source of the references.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720", "-frames:v", "1", "-f", "rawvideo",
                            "-pix_fmt", "nv21", m_nv21}));
        ASSERT_TRUE(OhosHost::SetCameraFrames(m_nv21));
    }
    // A speaker a test registered goes whatever the test's outcome: its
    // devices would call the publisher after it is gone.
    void TearDown() override
    {
        // Does nothing for the tests that registered no speaker, as an unknown sink is ignored.
        DestroyLiveSpeaker(Sink());
        SetTickClock(nullptr);
        OhosHost::ResetCameraSettings();
        OhosHost::ResetAudioSettings();
    }

    // No sink object lies at this address. It is a distinct, non-null key for registering and
    // destroying, and nothing may be called through it.
    IQzRtmpPublishSink* Sink() { return reinterpret_cast<IQzRtmpPublishSink*>(&m_folder); }

    // Two pictures 30 ms apart: the process's very first one only starts
    // the camera's clock, so at least one gets through.
    void DeliverPictures()
    {
        // The counter runs on from test to test, so each pair starts a full second after the last
        // one and is not held back by an earlier picture.
        g_speakerNow += 1000;
        ASSERT_TRUE(OhosHost::DeliverCameraFrame());
        g_speakerNow += 30;
        ASSERT_TRUE(OhosHost::DeliverCameraFrame());
    }

    // Must stay ahead of the path below, which is built from it during construction.
    TempFolder m_folder;
    const std::string m_nv21 = m_folder / "camera.nv21";
    RecordingPublisher m_publisher;
};

}  // namespace

TEST_F(LiveSpeakerTest, PicturesReachThePublisherUprightAsYv12)
{
    // The two cameras need opposite quarter turns, matching the rotations of 270 for the front and
    // 90 for the back.
    const struct {
        Camera_Position position;
        const char* turn;
    } cameras[] = {{CAMERA_POSITION_FRONT, "transpose=cclock"}, {CAMERA_POSITION_BACK, "transpose=clock"}};
    StLiveSpeaker speaker(&m_publisher, nullptr, nullptr);
    for (const auto& camera : cameras) {
        speaker.GetCamera().SetCamera(camera.position);
        speaker.SetSpeakerCamera(true);
        DeliverPictures();
        // Stops the camera before the pictures are read and before the next position is set.
        speaker.SetSpeakerCamera(false);

        ASSERT_FALSE(m_publisher.pictures.empty()) << camera.turn;
        const Picture& sent = m_publisher.pictures.back();
        EXPECT_EQ(sent.width, static_cast<DWORD>(kWidth));
        EXPECT_EQ(sent.height, static_cast<DWORD>(kHeight));
        ASSERT_EQ(sent.bytes.size(), kPictureBytes);
        const std::vector<uint8_t> expected = FfmpegUpright(m_folder, m_nv21, camera.turn);
        EXPECT_TRUE(Yv12ToI420(sent.bytes) == expected) << camera.turn;
        // The preview cache is filled even though this speaker has no preview callback, and it
        // holds I420, so it needs no reordering.
        EXPECT_TRUE(CachedPreview() == expected) << camera.turn;
        // Emptied so that the second camera cannot pass on the first one's picture.
        m_publisher.pictures.clear();
    }
}

TEST_F(LiveSpeakerTest, MirroredPictureIsPreviewedWithoutAPublisher)
{
    TestSurface surface("VideoSpeaker", kWidth, kHeight);
    int previews = 0;
    // Without a publisher the pictures still go to the preview callback, which draws the cache on
    // the surface.
    StLiveSpeaker speaker(nullptr, nullptr, [&](StFrameCache* cache) {
        ++previews;
        StLiveSpeaker::SafeDrawYuvI420(cache);
        return true;
    });
    speaker.GetCamera().SetMirror(true);
    speaker.SetSpeakerCamera(true);
    DeliverPictures();

    // One or both pictures, as the camera's clock of the process allows.
    ASSERT_GE(previews, 1);
    // The mirroring is applied to the upright picture, so the flip comes after the turn.
    const std::vector<uint8_t> expected = FfmpegUpright(m_folder, m_nv21, "transpose=cclock,hflip");
    EXPECT_TRUE(CachedPreview() == expected);
    // Each preview callback draws exactly once.
    EXPECT_EQ(surface.Presented().presents, static_cast<uint64_t>(previews));
}

TEST_F(LiveSpeakerTest, MicrophoneFeedsThePublisherUntilDetached)
{
    StLiveSpeaker speaker(&m_publisher, nullptr, nullptr);
    speaker.SetSpeakerMicphone(true);
    ASSERT_TRUE(OhosHost::PushCapturerBlock());
    EXPECT_EQ(m_publisher.audio.size(), 640u);

    speaker.SetSpeakerMicphone(false);
    // A microphone that is switched off takes no block, so the push reports false.
    EXPECT_FALSE(OhosHost::PushCapturerBlock());
    speaker.SetSpeakerMicphone(true);
    ASSERT_TRUE(OhosHost::PushCapturerBlock());
    // The second block of 640 bytes joins the first: switching off and on again keeps the
    // publisher attached.
    EXPECT_EQ(m_publisher.audio.size(), 1280u);

    speaker.SetPublisher(nullptr);
    // The microphone still runs and takes the block, but with the publisher detached its bytes go
    // nowhere, so the total stays at 1280.
    ASSERT_TRUE(OhosHost::PushCapturerBlock());
    EXPECT_EQ(m_publisher.audio.size(), 1280u);
}

TEST_F(LiveSpeakerTest, DestroyingBySinkStopsTheDevicesAndForgetsTheSpeaker)
{
    IQzRtmpPublishSink* sink = Sink();
    // Once registered, the speaker belongs to the registry: the test does not delete it but has it
    // destroyed by its sink.
    auto* speaker = new StLiveSpeaker(&m_publisher, sink, nullptr);
    RegisterLiveSpeaker(sink, &m_publisher, speaker);
    // Returns whether a speaker was found for this publisher, which the later calls use to tell
    // whether it is still registered.
    ASSERT_TRUE(RunOnLiveSpeaker(&m_publisher, [](StLiveSpeaker& s) {
        s.SetSpeakerCamera(true);
        s.SetSpeakerMicphone(true);
    }));
    EXPECT_EQ(OhosHost::RunningCamera(), "front");

    DestroyLiveSpeaker(nullptr);
    EXPECT_TRUE(RunOnLiveSpeaker(&m_publisher, [](StLiveSpeaker&) {})) << "an unknown sink changes nothing";

    DestroyLiveSpeaker(sink);
    EXPECT_FALSE(RunOnLiveSpeaker(&m_publisher, [](StLiveSpeaker&) {}));
    EXPECT_EQ(OhosHost::RunningCamera(), "");
    // Destroying has to release the microphone as well as stop the camera, though neither was
    // switched off first.
    EXPECT_EQ(OhosHost::LiveCapturers(), 0);
}

// Chroma planes of an odd-sized picture take the last column and row.
TEST_F(LiveSpeakerTest, OddSizedPreviewIsCachedAndDrawnWhole)
{
    const TestPicture picture = MakeI420(m_folder, 641, 361);
    // 641 * 361 = 231401 luma bytes and two planes of 321 x 181, 347603 in all. Halving without
    // rounding up would lose a column and a row of chroma.
    ASSERT_EQ(picture.bytes.size(), PackedI420Size(641, 361));
    TestSurface surface("VideoSpeaker", 641, 361);
    // The cache is shared by the whole process, so name and picture are both set here instead of
    // relying on what an earlier test left.
    xFrameCacheCamera.SetName("VideoSpeaker");
    xFrameCacheCamera.SetFrame(641, 361, picture.bytes.data());
    EXPECT_TRUE(CachedPreview() == picture.bytes);

    StLiveSpeaker::SafeDrawYuvI420(&xFrameCacheCamera);
    const OhosHost::PresentedFrame shown = surface.Presented();
    ASSERT_EQ(shown.presents, 1u);
    const std::vector<unsigned char> expected = FfmpegRgba(m_folder, picture, 641, 361);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LT(MeanDifference(shown, 0, expected, 361, channel), 3.0) << channel;
    }
}

// Devices at their own pace, on their own threads, while the speaker goes.
TEST_F(LiveSpeakerTest, DestroyingWhileDevicesRunStopsEverySend)
{
    // The test's counter stands still unless a test moves it, and the 30 ms spacing would then
    // hold back the pictures of a free-running camera.
    SetTickClock(nullptr);
    OhosHost::SetCameraOnDemand(false);
    OhosHost::SetAudioOnDemand(false);
    IQzRtmpPublishSink* sink = Sink();
    RegisterLiveSpeaker(sink, &m_publisher, new StLiveSpeaker(&m_publisher, sink, nullptr));
    RunOnLiveSpeaker(&m_publisher, [](StLiveSpeaker& speaker) {
        speaker.SetSpeakerCamera(true);
        speaker.SetSpeakerMicphone(true);
    });
    // Waits for three pictures and three blocks of 640 bytes, so both devices are known to be
    // sending when the speaker is destroyed.
    ASSERT_TRUE(PumpMainUntil([&] {
        const auto counts = m_publisher.Counts();
        return counts.first >= 3 && counts.second >= 3 * 640;
    }));

    DestroyLiveSpeaker(sink);
    // Taken right after the destruction returns: from then on neither device may send, and any
    // growth within the next 200 ms fails the test.
    const auto stopped = m_publisher.Counts();
    EXPECT_FALSE(PumpMainUntil([&] { return m_publisher.Counts() != stopped; }, std::chrono::milliseconds(200)));
}
