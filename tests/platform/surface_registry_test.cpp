// Renderers by surface id: their life with the platform's surface callbacks,
// and draws arriving from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/plugin_manager.h"
#include "platform/plugin_render.h"
#include "tests/platform/surface_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// A flat grey I420 picture of that luma.
TestPicture Grey(int width, int height, unsigned char luma = 128)
{
    // I420 holds a full luma plane and two quarter-size chroma planes: 16 x 16 gives 256 + 64 + 64
    // = 384 bytes. Everything starts at 128, the neutral chroma value, and only the luma plane is
    // then overwritten. Width and height should be even for the 3 / 2 to be exact.
    TestPicture picture{width, height, std::vector<unsigned char>(width * height * 3 / 2, 128)};
    std::fill_n(picture.bytes.begin(), width * height, luma);
    return picture;
}

bool HasRender(const std::string& id)
{
    // The lock is a local of its own, so it outlives the comparison and is released only when the
    // function returns.
    CxRenderLock lock;
    return PluginManager::GetInstance()->GetRender(id, lock, false) != nullptr;
}

}  // namespace

TEST(SurfaceRegistry, FrameForAnUnknownIdIsDroppedSilently)
{
    TestPicture picture = Grey(16, 16);
    // The capture starts before the draw, so that a complaint from the draw would be counted.
    LogCapture log;

    PluginManager::GetInstance()->DrawI420("never-exported", picture.Frame());

    EXPECT_FALSE(HasRender("never-exported"));
    EXPECT_EQ(log.Count("PrepareDraw"), 0u);
}

TEST(SurfaceRegistry, RecreatedSurfaceDrawsAgainUnderTheSameId)
{
    TestPicture picture = Grey(16, 16);
    TestSurface surface("video-again", 64, 64);
    PluginManager::GetInstance()->DrawI420("video-again", picture.Frame());
    ASSERT_EQ(surface.Presented().presents, 1u);

    surface.Host().DestroySurface();
    EXPECT_FALSE(HasRender("video-again"));
    // This draw falls between two surfaces. It must do no harm, and the count of zero below shows
    // that it is not held back for the next surface.
    PluginManager::GetInstance()->DrawI420("video-again", picture.Frame());

    surface.Host().CreateSurface(32, 32);
    EXPECT_EQ(surface.Presented().presents, 0u) << "a new surface presents nothing before its first frame";
    PluginManager::GetInstance()->DrawI420("video-again", picture.Frame());
    const OhosHost::PresentedFrame shown = surface.Presented();
    EXPECT_EQ(shown.presents, 1u);
    // Channel 1 is green. With neutral chroma it depends on luma alone: 112 x 1.164 is about
    // 130.4, and the tolerance of 1 covers rounding.
    EXPECT_NEAR(shown.Pixel(16, 16)[1], 130, 1) << "grey: (128 - 16) x 1.164";
}

TEST(SurfaceRegistry, DestroyingOneSurfaceLeavesTheOthersDrawing)
{
    TestPicture picture = Grey(16, 16);
    TestSurface first("video-first", 32, 32);
    {
        // The inner block ends the second surface's life before the first one draws. Anything torn
        // down for both would leave the first without its present.
        TestSurface second("video-second", 32, 32);
        PluginManager::GetInstance()->DrawI420("video-second", picture.Frame());
    }
    PluginManager::GetInstance()->DrawI420("video-first", picture.Frame());
    EXPECT_EQ(first.Presented().presents, 1u);
}

TEST(SurfaceRegistry, AWindowKeepsThePicturesOfItsLastSwapsAsAsked)
{
    TestSurface surface("video-kept", 32, 32);
    OhosHost::KeepPresented(surface.Host().Window(), 2);
    // Each draw is one swap, so the lumas 40, 80, 120 and 160 become swaps 1 to 4, and keeping two
    // leaves swaps 3 and 4.
    for (const unsigned char luma : {40, 80, 120, 160}) {
        TestPicture picture = Grey(16, 16, luma);
        PluginManager::GetInstance()->DrawI420("video-kept", picture.Frame());
    }

    EXPECT_TRUE(OhosHost::ReadPresented(surface.Host().Window(), 2).rgba.empty()) << "older than the last two";
    // Swap 3 has luma 120: 104 x 1.164 is about 121. Swap 4 has luma 160: 144 x 1.164 is about
    // 168. The two values differ enough to show that each swap number returns its own picture.
    for (const auto& [swap, grey] : {std::pair<uint64_t, int>{3, 121}, {4, 168}}) {
        const OhosHost::PresentedFrame kept = OhosHost::ReadPresented(surface.Host().Window(), swap);
        ASSERT_EQ(kept.presents, swap);
        EXPECT_NEAR(kept.Pixel(16, 16)[1], grey, 1) << "(luma - 16) x 1.164";
    }
    EXPECT_EQ(surface.Presented().presents, 4u);
}

TEST(SurfaceRegistry, LongestIdIsReadWhole)
{
    // The id fills the platform's maximum length exactly. If its last character were lost on the
    // way, the draw under the full id would find no renderer and nothing would be presented.
    const std::string id(OH_XCOMPONENT_ID_LEN_MAX, 'v');
    TestPicture picture = Grey(16, 16);
    TestSurface surface(id, 32, 32);

    PluginManager::GetInstance()->DrawI420(id, picture.Frame());

    EXPECT_EQ(surface.Presented().presents, 1u);
}

TEST(SurfaceRegistry, SurfaceWithoutSizeBuildsNothing)
{
    TestPicture picture = Grey(16, 16);
    LogCapture log;
    TestSurface surface("video-empty");
    // The fixture made no surface because it was given no size, so this call is the only creation.
    // Each message is therefore expected exactly once: one from setting up the context, one from
    // the draw that follows.
    surface.Host().CreateSurface(0, 0);
    PluginManager::GetInstance()->DrawI420("video-empty", picture.Frame());

    EXPECT_EQ(log.Count("EglContextInit: param error"), 1u);
    EXPECT_EQ(log.Count("PrepareDraw: param error"), 1u);
}

TEST(SurfaceRegistry, ReleasingAnUnknownIdLeavesNoRenderer)
{
    LogCapture log;

    // Releasing an id without a renderer still goes through the surface, context and display
    // steps, and each logs its own failure once. The check before them makes sure that the lookup
    // leaves no entry behind.
    PluginRender::Release("never-created");

    EXPECT_FALSE(HasRender("never-created"));
    EXPECT_EQ(log.Count("Release eglDestroySurface failed"), 1u);
    EXPECT_EQ(log.Count("Release eglDestroyContext failed"), 1u);
    EXPECT_EQ(log.Count("Release eglTerminate failed"), 1u);
}

TEST(SurfaceRegistry, InputEventsAreLoggedByName)
{
    TestSurface surface("video-events", 32, 32);
    LogCapture log;
    OhosHost::XComponentHost& host = surface.Host();

    host.Touch();
    host.Mouse();
    host.Hover(true);
    host.Focus();
    host.Key();
    host.Blur();

    // A count of exactly one also catches an event that is dispatched twice.
    for (const char* name : {"DispatchTouchEventCB", "DispatchMouseEventCB", "DispatchHoverEventCB", "OnFocusEventCB",
                             "OnKeyEventCB", "OnBlurEventCB"}) {
        EXPECT_EQ(log.Count(name), 1u) << name;
    }
}

// Each draw leaves the context free for the next thread.
TEST(SurfaceRegistry, TwoThreadsDrawOneSurfaceInTurn)
{
    constexpr int kRounds = 10;
    TestPicture picture = Grey(16, 16);
    TestSurface surface("video-threads", 32, 32);
    LogCapture log;
    std::mutex mutex;
    std::condition_variable turnChanged;
    int turn = 0;

    // Drawn outside the turn's lock: ThreadSanitizer takes a later test's
    // mutex at this one's stack address for the same lock, and a draw (which
    // logs under the surface's lock) inside it reads as a lock cycle.
    const auto drawer = [&](int me) {
        // Thread 0 draws on even turns and thread 1 on odd ones. Since a turn is advanced only
        // after its draw, the two never draw at the same time, yet the context has to move to the
        // other thread after every frame.
        for (int round = 0; round < kRounds; ++round) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                turnChanged.wait(lock, [&] { return turn % 2 == me; });
            }
            PluginManager::GetInstance()->DrawI420("video-threads", picture.Frame());
            // The draw is over before the turn moves on. Raising the counter under the mutex keeps
            // the waiting thread from missing the change between its test and its wait.
            std::lock_guard<std::mutex> lock(mutex);
            ++turn;
            turnChanged.notify_all();
        }
    };
    std::thread first(drawer, 0);
    std::thread second(drawer, 1);
    first.join();
    second.join();

    // Two threads with ten rounds each make 20 presents; a draw that failed to take the context
    // would leave the count short.
    EXPECT_EQ(surface.Presented().presents, 2u * kRounds);
    EXPECT_EQ(log.Count("PrepareDraw"), 0u);
}
