// The camera on the stand-in device: which camera and profile it starts,
// how often it delivers and what it delivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/codec/i420_packing.h"
#include "ohos_host/camera_host.h"
#include "platform/camera/camera.h"
#include "platform/camera/picture_spacing.h"
#include "platform/tick.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// Drives the camera by hand and checks what comes out of it. The fixture replaces the process's
// tick clock with a counter and makes the device deliver on demand, so a test decides both the
// moment and the number of pictures. What the camera reports lands in the receiver, which copies
// it for later comparison. Device settings have to be made before Start to count for that run, and
// the counter is never set back between tests, so expectations are relative to what has already
// been delivered.
int64_t g_cameraNow = 1000000;

int64_t CameraClock()
{
    return g_cameraNow;
}

class Receiver : public IVideoInputStatus
{
public:
    void OnVideoInputStart() override { ++starts; }
    void OnVideoInputStop() override { ++stops; }
    void OnVideoInputError(int error) override { errors.push_back(error); }
    void VideoDataUpdated(CxFrameInfo& frame) override
    {
        // The bytes are copied out here because the test compares them after the callback has
        // returned and often after the camera has stopped.
        frames.emplace_back(frame.YuvFrame(), frame.YuvFrame() + frame.Size());
        widths.push_back(frame.Width());
    }

    int starts = 0;
    int stops = 0;
    std::vector<int> errors;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> widths;
};

class CameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clock and device mode belong to the process, not to the fixture, so both are set for
        // each test and undone in TearDown.
        SetTickClock(CameraClock);
        OhosHost::SetCameraOnDemand(true);
    }
    void TearDown() override
    {
        SetTickClock(nullptr);
        OhosHost::ResetCameraSettings();
    }

    // Delivers one picture `advance` ms after the last one.
    void DeliverAfter(int64_t advance)
    {
        // The clock moves before the delivery, so the picture is judged at its new time. An
        // advance of 0 delivers at the current time.
        g_cameraNow += advance;
        // A failed ASSERT leaves only this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(OhosHost::DeliverCameraFrame());
    }

    // Declared before the camera so that it is destroyed after it: several tests end with the
    // camera still running and holding a pointer to this receiver.
    Receiver m_receiver;
    CxCamera m_camera;
};

}  // namespace

TEST(PictureSpacingTest, FirstPictureStartsTheClockAndLaterOnesWaitThirtyMilliseconds)
{
    // The rows are one sequence, not separate cases. 1000 only starts the clock; 1029 is 29 ms
    // later and refused; 1030 is accepted, which shows that a refused picture does not move the
    // reference. 1059 is again 29 ms after the last accepted one, and 1060 is 30. At 500 the clock
    // has gone backwards, and the picture is accepted instead of waiting for the old time to come
    // round.
    const struct {
        int64_t at;
        bool accepted;
    } pictures[] = {{1000, false}, {1029, false}, {1030, true}, {1059, false}, {1060, true}, {500, true}};
    CxPictureSpacing spacing;
    for (const auto& picture : pictures) {
        EXPECT_EQ(spacing.Accept(picture.at), picture.accepted) << picture.at;
    }
}

// The camera's clock is the process's: an earlier camera may have started
// it, but a picture 30 ms after another always goes through.
TEST_F(CameraTest, DeliversAtMostOnePictureEveryThirtyMilliseconds)
{
    m_camera.Start(&m_receiver);
    EXPECT_EQ(m_receiver.starts, 1);
    EXPECT_EQ(OhosHost::RunningCamera(), "front");

    DeliverAfter(0);
    DeliverAfter(30);
    // One or both of the pictures may have passed, so the checks below count from here. The second
    // one did pass, which makes its time the reference: 29 ms later is refused, and 1 ms more
    // makes 30.
    const size_t delivered = m_receiver.frames.size();
    ASSERT_GE(delivered, 1u);
    DeliverAfter(29);
    EXPECT_EQ(m_receiver.frames.size(), delivered);
    DeliverAfter(1);
    ASSERT_EQ(m_receiver.frames.size(), delivered + 1);
    EXPECT_EQ(m_receiver.widths.back(), 1280);
    EXPECT_EQ(m_receiver.frames.back().size(), 1280u * 720 * 3 / 2);

    m_camera.Stop();
    EXPECT_EQ(m_receiver.stops, 1);
    // With no camera running there is nothing to deliver, and the device says so by returning
    // false.
    EXPECT_FALSE(OhosHost::DeliverCameraFrame());
}

// Odd widths and heights, rows packed and padded: the receiver gets the
// picture packed, its last column and row kept. It copies the picture's
// Size() bytes, every byte the library may read of it, out of the buffer
// the stand-in sized exactly, so that a read past its end shows.
TEST_F(CameraTest, PicturesOfAnySizeArriveWholeAsPackedNv21)
{
    // An odd width makes the chroma rows longer than the luma rows: 641 pixels need 321 pairs, 642
    // bytes. A padding of 1 gives a stride of 642, which such a row fills exactly.
    const struct {
        int width;
        int height;
        int padding;
    } cases[] = {{1280, 720, 64}, {641, 361, 0}, {641, 360, 0}, {640, 361, 0}, {3, 3, 0},
                 {641, 361, 1},   {641, 361, 64}, {640, 361, 64}, {641, 360, 7}};
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " padded " +
                     std::to_string(c.padding));
        std::vector<uint8_t> picture(PackedI420Size(c.width, c.height));
        for (size_t i = 0; i < picture.size(); ++i) {
            // 251 is prime and divides none of the widths, so neighbouring rows differ, and a
            // picture shifted by a byte or a row does not compare equal.
            picture[i] = static_cast<uint8_t>(i % 251);
        }
        WriteWholeFile(folder / "frame.nv21", std::string(picture.begin(), picture.end()));
        ASSERT_TRUE(OhosHost::SetCameraFrames(folder / "frame.nv21"));
        // The only profile has the size of the file just written, so the camera has no other size
        // to choose.
        OhosHost::SetCameras({{"front", CAMERA_POSITION_FRONT,
                               {{CAMERA_FORMAT_YUV_420_SP,
                                 {static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)},
                                 {30, 30}}}}});
        OhosHost::SetCameraRowPadding(c.padding);
        // The receiver serves all cases; without clearing it, a case that delivered nothing would
        // be compared with the previous picture.
        m_receiver.frames.clear();
        m_camera.Start(&m_receiver);

        DeliverAfter(0);
        DeliverAfter(30);
        m_camera.Stop();
        ASSERT_FALSE(m_receiver.frames.empty());
        EXPECT_TRUE(m_receiver.frames.back() == picture);
    }
}

TEST_F(CameraTest, PictureLargerThanItsBufferIsDropped)
{
    // Each buffer is one byte short. Packed, 641x361 needs 231401 luma bytes and 181 chroma rows
    // of 642, 347603 in all. With a stride of 705 it needs 361 * 705 + 180 * 705 + 642 = 382047,
    // as the last row needs no padding behind it.
    const struct {
        int padding;
        const char* line;
    } cases[] = {{0, "camera picture 641x361, stride 641, larger than its 347602 bytes"},
                 {64, "camera picture 641x361, stride 705, larger than its 382046 bytes"}};
    OhosHost::SetCameras({{"front", CAMERA_POSITION_FRONT, {{CAMERA_FORMAT_YUV_420_SP, {641, 361}, {30, 30}}}}});
    OhosHost::SetCameraShortBuffers(true);
    for (const auto& c : cases) {
        LogCapture log;
        OhosHost::SetCameraRowPadding(c.padding);
        m_camera.Start(&m_receiver);
        DeliverAfter(0);
        DeliverAfter(30);
        m_camera.Stop();
        EXPECT_TRUE(m_receiver.frames.empty()) << c.padding;
        // At least one line, not exactly one: the camera's clock may let one or both pictures
        // through to the size check.
        EXPECT_GE(log.Count(c.line), 1u) << c.padding;
    }
}

TEST_F(CameraTest, PictureOfAnotherFormatIsNotDelivered)
{
    OhosHost::SetCameraComponentType(1);
    m_camera.Start(&m_receiver);
    // Two pictures 30 ms apart, so that at least one gets past the spacing and the empty receiver
    // is due to the format.
    DeliverAfter(0);
    DeliverAfter(30);
    EXPECT_TRUE(m_receiver.frames.empty());
}

TEST_F(CameraTest, ZoomAppliesClampedOnTheFrontCameraOnly)
{
    m_camera.Start(&m_receiver);
    EXPECT_FLOAT_EQ(OhosHost::LastZoomRatio(), 1.0f) << "0.6 clamped into [1, 10]";
    EXPECT_EQ(m_camera.GetRotation(), 270);

    // Changing the position of a running camera restarts it, hence the second start and the one
    // stop counted below.
    m_camera.SetCamera(CAMERA_POSITION_BACK);
    EXPECT_EQ(OhosHost::RunningCamera(), "back");
    EXPECT_EQ(m_camera.GetRotation(), 90);
    EXPECT_EQ(m_receiver.starts, 2);
    EXPECT_EQ(m_receiver.stops, 1);
    // 2.0 lies inside the range named above, so clamping would not explain a ratio that stays at
    // 1.
    m_camera.SetZoomRatio(2.0f);
    EXPECT_FLOAT_EQ(OhosHost::LastZoomRatio(), 1.0f) << "only stored on the back camera";
}

TEST_F(CameraTest, InputErrorReachesTheReceiver)
{
    m_camera.Start(&m_receiver);
    ASSERT_TRUE(OhosHost::InjectCameraInputError(CAMERA_SERVICE_FATAL_ERROR));
    EXPECT_EQ(m_receiver.errors, std::vector<int>{CAMERA_SERVICE_FATAL_ERROR});
}

// Once told of the stop, or once the camera is gone, the receiver hears
// nothing more from it: it may go.
TEST_F(CameraTest, AStoppedOrDestroyedCameraLetsItsReceiverGo)
{
    m_camera.Start(&m_receiver);
    m_camera.Stop();
    // Calls the handler directly, as an error arriving after the stop would.
    m_camera.CameraInputError(nullptr, CAMERA_SERVICE_FATAL_ERROR);
    EXPECT_TRUE(m_receiver.errors.empty());

    Receiver other;
    {
        // The scope ends without a Stop, so the destructor alone has to let the receiver go.
        CxCamera gone;
        gone.Start(&other);
        ASSERT_EQ(other.starts, 1);
    }
    // A different camera object gets the error. It could reach the first receiver only through
    // state that outlives the destroyed camera.
    CxCamera next;
    next.CameraInputError(nullptr, CAMERA_SERVICE_FATAL_ERROR);
    EXPECT_TRUE(other.errors.empty());
}

TEST_F(CameraTest, NoCameraAtTheWantedPositionStartsNothing)
{
    // The camera starts at the front unless told otherwise, so a device with only a back camera
    // has nothing for it.
    OhosHost::HostCamera back;
    back.id = "back";
    back.position = CAMERA_POSITION_BACK;
    back.videoProfiles.push_back({CAMERA_FORMAT_YUV_420_SP, {640, 480}, {15, 30}});
    OhosHost::SetCameras({back});
    LogCapture log;

    m_camera.Start(&m_receiver);
    EXPECT_EQ(m_receiver.starts, 0);
    EXPECT_EQ(OhosHost::RunningCamera(), "");
    EXPECT_EQ(log.Count("GetSupportedCameras error happened"), 1u);

    // Listing needs no camera object and does not depend on the wanted position: the back camera
    // that Start passed over is still reported.
    std::vector<StCameraDetails> list;
    CxCamera::GetCameraList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].cameraId, "back");
    EXPECT_EQ(list[0].position, CAMERA_POSITION_BACK);
    ASSERT_EQ(list[0].videoProfiles.size(), 1u);
    EXPECT_EQ(list[0].videoProfiles[0].width, 640);
    EXPECT_EQ(list[0].videoProfiles[0].maxFps, 30);
}
