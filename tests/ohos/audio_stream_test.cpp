// The OHAudio stand-in's side for tests: what a pull hands back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ohaudio/native_audiorenderer.h"
#include "ohaudio/native_audiostreambuilder.h"
#include "ohos_host/audio_host.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int32_t kPullBytes = 1920;
constexpr auto kPullPatience = std::chrono::seconds(60);

// What a write callback does after letting its renderer go: it plays at
// once, or only once the pull has returned. The callback copies this, so it
// keeps the flag alive should it outlast the test.
struct GoingRenderer
{
    bool playsLate;
    // Set once PullRenderer returned. Relaxed on purpose: it orders nothing,
    // so a thread checker sees the pull's read and the task's write as they
    // are.
    std::shared_ptr<std::atomic<bool>> pullReturned = std::make_shared<std::atomic<bool>>(false);
};

// Lets its renderer go from inside the pull, as an application that stops
// on its own audio thread, then plays.
int32_t ReleaseThenPlay(OH_AudioRenderer* renderer, void* userData, void* buffer, int32_t length)
{
    const GoingRenderer going = *static_cast<const GoingRenderer*>(userData);
    OH_AudioRenderer_Release(renderer);
    const auto deadline = std::chrono::steady_clock::now() + kPullPatience;
    while (going.playsLate && !going.pullReturned->load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    std::memset(buffer, 0x5A, static_cast<size_t>(length));
    return 0;
}

class AudioStreamTest : public ::testing::Test
{
protected:
    void SetUp() override { OhosHost::SetAudioOnDemand(true); }
    void TearDown() override { OhosHost::ResetAudioSettings(); }
};

}  // namespace

// A pull whose renderer goes meanwhile hands back nothing: neither what its
// task wrote before the pull returned nor what it writes afterwards.
TEST_F(AudioStreamTest, APullWhoseRendererGoesMeanwhileGivesNothing)
{
    for (const bool playsLate : {false, true}) {
        SCOPED_TRACE(playsLate ? "plays once the pull returned" : "plays at once");
        LogCapture log;
        GoingRenderer going{playsLate};
        OH_AudioStreamBuilder* made = nullptr;
        ASSERT_EQ(OH_AudioStreamBuilder_Create(&made, AUDIOSTREAM_TYPE_RENDERER), AUDIOSTREAM_SUCCESS);
        const std::unique_ptr<OH_AudioStreamBuilder, decltype(&OH_AudioStreamBuilder_Destroy)> builder(
            made, OH_AudioStreamBuilder_Destroy);
        OH_AudioRenderer_Callbacks callbacks = {};
        callbacks.OH_AudioRenderer_OnWriteData = ReleaseThenPlay;
        ASSERT_EQ(OH_AudioStreamBuilder_SetRendererCallback(builder.get(), callbacks, &going), AUDIOSTREAM_SUCCESS);
        OH_AudioRenderer* renderer = nullptr;
        ASSERT_EQ(OH_AudioStreamBuilder_GenerateRenderer(builder.get(), &renderer), AUDIOSTREAM_SUCCESS);
        ASSERT_EQ(OH_AudioRenderer_Start(renderer), AUDIOSTREAM_SUCCESS);

        std::vector<uint8_t> played;
        std::thread puller([&] {
            played = OhosHost::PullRenderer(kPullBytes);
            going.pullReturned->store(true, std::memory_order_relaxed);
        });
        puller.join();
        EXPECT_EQ(played, std::vector<uint8_t>());
        EXPECT_EQ(OhosHost::LiveRenderers(), 0);
        EXPECT_EQ(log.Count("OH_AudioRenderer_Release inside the renderer's own callback"), 1u);
    }
}
