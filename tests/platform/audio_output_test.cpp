// PCM through the output's queue to the stand-in renderer's pull, and the
// rebuild after a renderer error or a lost focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ohos_host/audio_host.h"
#include "platform/audio/audio_output.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// 480 frames of four bytes, at the rate and channels above.
constexpr int32_t kPull = 1920;  // 10 ms
// Both the patience for a restart to finish and the limit that UnInit has to stay below while a
// restart keeps failing.
constexpr auto kRestartWait = std::chrono::seconds(2);
// These texts are matched against the log as they stand, spelling included: a change to the
// output's messages has to be made here too.
constexpr const char* kRestartBegun = "[Crash] 4 TarnSDK Pelmo-Webrtc Name=OnOutputErrorHanpened!";
constexpr const char* kRestarted = "OnOutputErrorHanpened restart success!";

// Makes headerless 16-bit samples, so their size follows from the time: 0.5 s is 48000 * 4 / 2 =
// 96000 bytes. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
std::vector<uint8_t> SoxTone(const TempFolder& folder, const char* seconds)
{
    const std::string path = folder / "tone.raw";
    EXPECT_TRUE(RunProgram({"sox", "-n", "-r", std::to_string(kRate), "-c", std::to_string(kChannels), "-b", "16",
                            "-e", "signed-integer", "-t", "raw", path, "synth", seconds, "sine", "440"}));
    const std::string bytes = ReadWholeFile(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Everything outside one copy of `piece` is silence.
void ExpectOnceAmidSilence(const std::vector<uint8_t>& played, const std::vector<uint8_t>& piece)
{
    // Finds the first whole copy. A gap or a lost byte inside the piece leaves no match, and a
    // second copy fails the silence check after the first.
    const auto at = std::search(played.begin(), played.end(), piece.begin(), piece.end());
    // Ends this helper before the arithmetic on `at` below, which would run past the end without a
    // match. The calling test goes on.
    ASSERT_NE(at, played.end()) << "the piece never played whole";
    EXPECT_TRUE(std::all_of(played.begin(), at, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(at + static_cast<long>(piece.size()), played.end(), [](uint8_t b) { return b == 0; }));
}

class AudioOutputTest : public ::testing::Test
{
protected:
    void SetUp() override { OhosHost::SetAudioOnDemand(true); }
    void TearDown() override { OhosHost::ResetAudioSettings(); }

    // Init comes first, then the start, and tests queue their data after both: what is added
    // before StartPlayout is not kept.
    void StartPlaying()
    {
        m_output.Init(kRate, kChannels);
        m_output.StartPlayout();
    }

    // As a fixture member it outlives the locals of a test body, such as its LogCapture and
    // TempFolder, and is destroyed after TearDown has run.
    CxAudioOutput m_output;
};

}  // namespace

TEST_F(AudioOutputTest, ToneQueuedInRandomPiecesPlaysOnceContiguously)
{
    TempFolder folder;
    const std::vector<uint8_t> tone = SoxTone(folder, "0.5");
    ASSERT_EQ(tone.size(), 96000u);
    StartPlaying();

    std::vector<uint8_t> played;
    const auto pull = [&] {
        const std::vector<uint8_t> bytes = OhosHost::PullRenderer(kPull);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(kPull));
        played.insert(played.end(), bytes.begin(), bytes.end());
    };
    // Nothing is queued yet, and the pull must still return its full length, so the recording
    // opens with silence.
    pull();
    // The fixed seed gives the same pieces and pulls in each run, so a failure can be repeated.
    std::mt19937 random(41);
    for (size_t at = 0; at < tone.size();) {
        // Pieces of 1 to 4000 bytes, the last one cut to what is left. Many end inside a sample or
        // a frame, so the queue has to join them as plain bytes.
        const size_t piece = std::min<size_t>(tone.size() - at, random() % 4000 + 1);
        m_output.AddPcmData(tone.data() + at, static_cast<int>(piece));
        at += piece;
        // About one piece in three is followed by a pull. Pieces average about 2000 bytes, so some
        // 6000 come in for 1920 taken out, and the backlog grows while the tone is being queued.
        if (random() % 3 == 0) {
            pull();
        }
    }
    while (m_output.GetAudioDataSize() > 0) {
        pull();
    }
    // One pull more than the queue needs, to show that silence follows the tone and nothing is
    // played again.
    pull();
    ExpectOnceAmidSilence(played, tone);
}

TEST_F(AudioOutputTest, QueueIsReadAcrossPiecesAndReportsItsBacklog)
{
    // 44000 Hz stereo makes 176 bytes a millisecond, a whole number, so the backlog below comes to
    // exact milliseconds.
    m_output.Init(44000, 2);
    const std::vector<uint8_t> first(1000, 1);
    const std::vector<uint8_t> second(1500, 2);
    m_output.AddPcmData(first.data(), 1000);
    EXPECT_EQ(m_output.GetAudioPacketCounts(), 0) << "queued before playing";
    m_output.StartPlayout();

    m_output.AddPcmData(first.data(), 1000);
    m_output.AddPcmData(second.data(), 1500);
    // The pull takes all 1000 bytes of the first piece and 920 of the second. That leaves 1500 -
    // 920 = 580 bytes, and the piece read in part still counts as one packet.
    const std::vector<uint8_t> bytes = OhosHost::PullRenderer(kPull);
    std::vector<uint8_t> expected(1000, 1);
    expected.resize(kPull, 2);
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(m_output.GetAudioPacketCounts(), 1);
    EXPECT_EQ(m_output.GetAudioDataSize(), 580);

    const std::vector<uint8_t> more(17020, 3);
    // 580 + 17020 = 17600 bytes, and 17600 / 176 = 100 ms.
    m_output.AddPcmData(more.data(), 17020);
    EXPECT_EQ(m_output.GetMsSize(), 100);
    m_output.ResetPcmData();
    EXPECT_EQ(OhosHost::PullRenderer(kPull), std::vector<uint8_t>(kPull, 0));
}

TEST_F(AudioOutputTest, StartThresholdHoldsOnlyTheFirstPulls)
{
    m_output.SetStartFrame(3);
    StartPlaying();
    const std::vector<uint8_t> piece(kPull, 5);
    m_output.AddPcmData(piece.data(), kPull);
    m_output.AddPcmData(piece.data(), kPull);
    // Two pieces are below the threshold of three. The pull gets silence and takes nothing from
    // the queue: the first piece is still there for the next pull.
    EXPECT_EQ(OhosHost::PullRenderer(kPull), std::vector<uint8_t>(kPull, 0));

    m_output.AddPcmData(piece.data(), kPull);
    EXPECT_EQ(OhosHost::PullRenderer(kPull), piece);
    EXPECT_EQ(OhosHost::PullRenderer(kPull), piece) << "fewer than three left still drain";
    // Three pieces queued less two played. Had the silent pull used one up, none would be left.
    EXPECT_EQ(m_output.GetAudioPacketCounts(), 1);
}

// A pause keeps the queue for the resume, which plays on at once, and
// takes what is queued meanwhile (the sound of a change of speed while
// paused); a stop empties it and takes nothing.
TEST_F(AudioOutputTest, PauseKeepsWhatIsQueuedAndStopEmptiesIt)
{
    StartPlaying();
    std::vector<uint8_t> piece(kPull);
    // Refills the one buffer for each piece, so the test also relies on AddPcmData having taken
    // its own copy of the bytes by the time it returns.
    const auto add = [&](uint8_t value) {
        std::fill(piece.begin(), piece.end(), value);
        m_output.AddPcmData(piece.data(), kPull);
    };
    add(1);
    add(2);
    const auto heard = [&](uint8_t value) { return std::vector<uint8_t>(kPull, value); };
    EXPECT_EQ(OhosHost::PullRenderer(kPull), heard(1)) << "plays at once";
    m_output.PausePlayout();
    // While paused a pull returns no bytes at all, unlike a running output with an empty queue,
    // which returns a full length of zeros.
    EXPECT_TRUE(OhosHost::PullRenderer(kPull).empty()) << "paused";
    add(3);
    m_output.StartPlayout();
    EXPECT_EQ(OhosHost::PullRenderer(kPull), heard(2)) << "the resume plays on at once";
    EXPECT_EQ(OhosHost::PullRenderer(kPull), heard(3)) << "what came while paused";
    m_output.StopPlayout();
    // Queued between the stop and the next start. Had it been taken, the size below would be 1920.
    add(4);
    m_output.StartPlayout();
    EXPECT_EQ(m_output.GetAudioDataSize(), 0) << "a stop empties the queue and takes nothing";
}

// Muted, the queue plays on as silence: what it holds still tells what is
// being heard, and the sound comes back where the queue has got to.
TEST_F(AudioOutputTest, MutedTheQueuePlaysOnAsSilence)
{
    StartPlaying();
    std::vector<uint8_t> piece(kPull);
    for (uint8_t i = 1; i <= 3; ++i) {
        std::fill(piece.begin(), piece.end(), i);
        m_output.AddPcmData(piece.data(), kPull);
    }
    m_output.SetMute(true);
    EXPECT_EQ(OhosHost::PullRenderer(kPull), std::vector<uint8_t>(kPull, 0));
    // The muted pull used up the first piece, so two of the three remain, and the next sound heard
    // is piece 2.
    EXPECT_EQ(m_output.GetAudioDataSize(), 2 * kPull);
    m_output.SetMute(false);
    EXPECT_EQ(OhosHost::PullRenderer(kPull), std::vector<uint8_t>(kPull, 2));
}

TEST_F(AudioOutputTest, InitTwiceBuildsOneRenderer)
{
    m_output.Init(kRate, kChannels);
    // The second call keeps the renderer and changes the format that times are counted in. 16000
    // Hz mono is 32 bytes a millisecond, so 3200 bytes are 100 ms, where the first format would
    // give 16.
    m_output.Init(16000, 1);
    EXPECT_EQ(OhosHost::LiveRenderers(), 1);
    m_output.StartPlayout();
    const std::vector<uint8_t> second(3200, 1);
    m_output.AddPcmData(second.data(), 3200);
    EXPECT_EQ(m_output.GetMsSize(), 100) << "the second format counts";
    m_output.UnInit();
    EXPECT_EQ(OhosHost::LiveRenderers(), 0);
}

TEST_F(AudioOutputTest, RendererErrorRebuildsTheRendererAndPlaysAgain)
{
    LogCapture log;
    StartPlaying();

    ASSERT_TRUE(OhosHost::InjectRendererError(AUDIOSTREAM_ERROR_SYSTEM));
    // Checked without pumping: the start of the restart is logged by the time the injected error
    // returns. Its end is then waited for with the main loop running.
    EXPECT_EQ(log.Count(kRestartBegun), 1u);
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count(kRestarted) == 1; }, kRestartWait));
    // The failed renderer is let go on the restart's thread, not in its callback.
    EXPECT_EQ(log.Count("inside the renderer's own callback"), 0u);

    EXPECT_EQ(OhosHost::LiveRenderers(), 1) << "the old renderer is released";
    const std::vector<uint8_t> piece(kPull, 9);
    m_output.AddPcmData(piece.data(), kPull);
    EXPECT_EQ(OhosHost::PullRenderer(kPull), piece);
}

// A device that loses its output raises an interrupt and at once an error,
// on the renderer's own thread, while the restart the first one began stops
// and releases that renderer: neither may wait for the other. A hang shows
// as a callback that never returns; each output is new, the race is short.
TEST_F(AudioOutputTest, InterruptAndErrorInARowRestartWithoutWaitingForEachOther)
{
    LogCapture log;
    for (int round = 0; round < 20; ++round) {
        // Destroyed at the end of each round, when its restart may still be running, so the
        // destructor takes part in the race as well.
        CxAudioOutput output;
        output.Init(kRate, kChannels);
        output.StartPlayout();
        ASSERT_TRUE(OhosHost::InjectRendererInterruptThenError(AUDIOSTREAM_INTERRUPT_FORCE,
                                                               AUDIOSTREAM_INTERRUPT_HINT_PAUSE,
                                                               AUDIOSTREAM_ERROR_SYSTEM))
            << "round " << round;
    }
    StartPlaying();
    ASSERT_TRUE(OhosHost::InjectRendererInterruptThenError(AUDIOSTREAM_INTERRUPT_FORCE,
                                                           AUDIOSTREAM_INTERRUPT_HINT_STOP, AUDIOSTREAM_ERROR_SYSTEM));
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count(kRestarted) >= 1; }, kRestartWait));
    EXPECT_EQ(log.Count("inside the renderer's own callback"), 0u);
    const std::vector<uint8_t> piece(kPull, 7);
    m_output.AddPcmData(piece.data(), kPull);
    EXPECT_EQ(OhosHost::PullRenderer(kPull), piece);
}

TEST_F(AudioOutputTest, OnlyPauseAndStopInterruptsRebuild)
{
    LogCapture log;
    StartPlaying();
    // The restart numbers are running totals, because one LogCapture spans all the cases: the
    // pause brings the first restart and the stop the second.
    const struct {
        OH_AudioInterrupt_Hint hint;
        size_t restarts;
    } cases[] = {
        {AUDIOSTREAM_INTERRUPT_HINT_RESUME, 0},
        {AUDIOSTREAM_INTERRUPT_HINT_DUCK, 0},
        {AUDIOSTREAM_INTERRUPT_HINT_PAUSE, 1},
        {AUDIOSTREAM_INTERRUPT_HINT_STOP, 2},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(OhosHost::InjectRendererInterrupt(AUDIOSTREAM_INTERRUPT_FORCE, c.hint));
        // Waiting here for each restart to finish also gives the next interrupt a rebuilt renderer
        // to go to.
        EXPECT_TRUE(PumpMainUntil([&] { return log.Count(kRestarted) == c.restarts; }, kRestartWait))
            << "hint " << c.hint;
    }
    // All four interrupts are logged, including the two that rebuild nothing.
    EXPECT_EQ(log.Count("OnOutputInterruptEvent type=0!,hint="), 4u);
}

TEST_F(AudioOutputTest, UnInitDuringRetriesReturnsPromptly)
{
    LogCapture log;
    StartPlaying();
    // Set once the output is playing, so its first renderer is built and it is the restart that
    // fails to make a new one.
    OhosHost::SetRendererGenerationFails(true);
    ASSERT_TRUE(OhosHost::InjectRendererError(AUDIOSTREAM_ERROR_SYSTEM));
    // Waits for a failed attempt, so that UnInit arrives when the restart is already under way.
    ASSERT_TRUE(PumpMainUntil(
        [&] { return log.Count("OH_AudioStreamBuilder_GenerateRenderer error happened") >= 1; }, kRestartWait));

    const auto start = std::chrono::steady_clock::now();
    m_output.UnInit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kRestartWait);
    // The restart must have been given up, not completed, when UnInit returns.
    EXPECT_EQ(log.Count(kRestarted), 0u);
}

// A renderer that fails as UnInit lets it go begins no restart: one would
// rebuild the output after UnInit, were UnInit held up past its wait.
TEST_F(AudioOutputTest, AFailureWhileUnInitReleasesBeginsNoRestart)
{
    LogCapture log;
    StartPlaying();
    // Makes the renderer report an error while it is being released, so the error callback arrives
    // from inside UnInit.
    OhosHost::SetRendererReleaseError(AUDIOSTREAM_ERROR_SYSTEM);
    m_output.UnInit();
    // Put back before the second half, where the restart and the fixture's end let go of further
    // renderers.
    OhosHost::SetRendererReleaseError(AUDIOSTREAM_SUCCESS);
    // This line proves that the error callback did run. Without it, the absence of a restart below
    // would show nothing.
    EXPECT_EQ(log.Count("Name=OnOutputError,result="), 1u) << "the renderer failed as it went";
    EXPECT_EQ(log.Count(kRestartBegun), 0u);
    EXPECT_EQ(OhosHost::LiveRenderers(), 0);

    // Initialised again, the output restarts after a failure as before.
    StartPlaying();
    ASSERT_TRUE(OhosHost::InjectRendererError(AUDIOSTREAM_ERROR_SYSTEM));
    EXPECT_TRUE(PumpMainUntil([&] { return log.Count(kRestarted) == 1; }, kRestartWait));
}

TEST_F(AudioOutputTest, PlaysAtItsOwnPaceIntoTheWavFile)
{
    TempFolder folder;
    const std::vector<uint8_t> tone = SoxTone(folder, "0.2");
    const std::string wav = folder / "out.wav";
    // Undoes the setting of SetUp: the renderer now pulls by itself, and the test calls no
    // PullRenderer.
    OhosHost::SetAudioOnDemand(false);
    {
        // Read as the renderer is made.
        const ScopedEnvironment audioOut({{"STROVIK_AUDIO_OUT", wav}});
        StartPlaying();
    }

    m_output.AddPcmData(tone.data(), static_cast<int>(tone.size()));
    // The tone is 38400 bytes, 0.2 s of playing. An empty queue means that the renderer has taken
    // all of it.
    ASSERT_TRUE(PumpMainUntil([&] { return m_output.GetAudioDataSize() == 0; }));
    // The output is let go before the file is read, as the sizes in a WAV header are due when its
    // writer closes.
    m_output.UnInit();

    const std::string file = ReadWholeFile(wav);
    ASSERT_GT(file.size(), 44u);
    // The file holds the output's own format.
    EXPECT_EQ(Ffprobe({"-show_entries", "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", wav}),
              "pcm_s16le," + std::to_string(kRate) + "," + std::to_string(kChannels) + "\n");
    // Skips the 44 header bytes. Silence around the tone is allowed, since the renderer already
    // runs before the tone is queued and may go on after it.
    ExpectOnceAmidSilence(std::vector<uint8_t>(file.begin() + 44, file.end()), tone);
}
