// The OHAudio stand-in's side for tests: what a pull hands back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ohaudio/native_audiorenderer.h"
#include "ohaudio/native_audiostreambuilder.h"
#include "ohos_host/audio_host.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int32_t kPullBytes = 1920;
constexpr auto kPullPatience = std::chrono::seconds(60);

// Set once PullRenderer returned. Relaxed on purpose: it orders nothing, so
// a thread checker sees the pull's read and the task's write as they are.
std::atomic<bool> g_pullReturned{false};

// Lets its renderer go from inside the pull, as an application that stops
// on its own audio thread, and plays only once the pull has returned.
int32_t ReleaseThenPlayLate(OH_AudioRenderer* renderer, void*, void* buffer, int32_t length)
{
    OH_AudioRenderer_Release(renderer);
    const auto deadline = std::chrono::steady_clock::now() + kPullPatience;
    while (!g_pullReturned.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    std::memset(buffer, 0x5A, static_cast<size_t>(length));
    return 0;
}

}  // namespace

// A pull whose renderer goes meanwhile hands back nothing, and never what
// its task, still running, writes afterwards.
TEST(AudioStreamTest, APullWhoseRendererGoesMeanwhileGivesNothing)
{
    LogCapture log;
    OhosHost::SetAudioOnDemand(true);
    OH_AudioStreamBuilder* builder = nullptr;
    ASSERT_EQ(OH_AudioStreamBuilder_Create(&builder, AUDIOSTREAM_TYPE_RENDERER), AUDIOSTREAM_SUCCESS);
    OH_AudioRenderer_Callbacks callbacks = {};
    callbacks.OH_AudioRenderer_OnWriteData = ReleaseThenPlayLate;
    ASSERT_EQ(OH_AudioStreamBuilder_SetRendererCallback(builder, callbacks, nullptr), AUDIOSTREAM_SUCCESS);
    OH_AudioRenderer* renderer = nullptr;
    ASSERT_EQ(OH_AudioStreamBuilder_GenerateRenderer(builder, &renderer), AUDIOSTREAM_SUCCESS);
    ASSERT_EQ(OH_AudioRenderer_Start(renderer), AUDIOSTREAM_SUCCESS);

    std::vector<uint8_t> played;
    std::thread puller([&] {
        played = OhosHost::PullRenderer(kPullBytes);
        g_pullReturned.store(true, std::memory_order_relaxed);
    });
    puller.join();
    EXPECT_EQ(played, std::vector<uint8_t>());
    EXPECT_EQ(OhosHost::LiveRenderers(), 0);
    EXPECT_EQ(log.Count("OH_AudioRenderer_Release inside the renderer's own callback"), 1u);
    OH_AudioStreamBuilder_Destroy(builder);
}
