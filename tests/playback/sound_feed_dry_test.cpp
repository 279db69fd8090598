// While the audio output has run dry and sound of the recording is still on
// its way (the sound thread decoding it late, as a busy machine makes it),
// the time heard stands where that sound begins: a drop-out of our own is
// heard as late sound, never as the clock, and the pictures and events
// that follow it, running ahead of the sound.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "media/codec/uni_audio_decoder.h"
#include "playback/player/sound_feed.h"
#include "tests/playback/player_sink.h"
#include "tests/support/wait_for.h"

namespace {

// The sound of player_sink.h's kBytesPerMs: 16 kHz mono.
constexpr DWORD kFeedRate = 16000;
constexpr DWORD kDecodedUnitMs = 20;
// Long enough for a clock that ran on to show it.
constexpr auto kDecodedLate = std::chrono::milliseconds(300);

// Lets the decoder through, or holds it inside Decode; counts the decodes
// begun. Outlives the decoder, which the feed destroys.
class DecodeGate
{
public:
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    int Entered() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entered;
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_entered = 0;
};

// Each unit decodes to 20 ms of a loud square wave, once the gate lets it.
class GatedDecoder : public IUniAudioDecoder
{
public:
    explicit GatedDecoder(DecodeGate& gate) : m_gate(gate), m_pcm(static_cast<size_t>(kDecodedUnitMs * kBytesPerMs))
    {
        for (size_t i = 0; i + 1 < m_pcm.size(); i += 2) {
            m_pcm[i + 1] = (i / 32) % 2 ? 0x40 : 0xc0;
        }
    }
    int Decode(unsigned char*, int, unsigned char*& pOut, unsigned int& dwOutLen, unsigned short& wLevel) override
    {
        m_gate.Pass();
        pOut = m_pcm.data();
        dwOutLen = static_cast<unsigned int>(m_pcm.size());
        wLevel = 100;
        return 0;
    }
    int GetDecodeType() override { return kAac; }

private:
    DecodeGate& m_gate;
    std::vector<unsigned char> m_pcm;
};

// What was heard before the sound that comes late (none: nothing), and
// where that sound begins.
struct LateSound
{
    const char* name;
    std::vector<DWORD> before;
    std::vector<DWORD> late;
};

std::ostream& operator<<(std::ostream& out, const LateSound& late)
{
    return out << late.name;
}

class SoundFeedDryTest : public ::testing::TestWithParam<LateSound>
{
protected:
    void SetUp() override
    {
        feed.SetSink(&sink);
        feed.UseDecoder(new GatedDecoder(gate));
        feed.Restart(0);
    }
    // The reader hands these units over, and the recording up to `reached`.
    void Hand(const std::vector<DWORD>& units, double reached)
    {
        for (DWORD time : units) {
            feed.Add(time, "unit");
        }
        feed.Reached(reached);
    }

    DecodeGate gate;
    PlayerSink sink;
    CSoundFeed feed{kFeedRate, 1};
};

// The output (one that takes no sound plays what it is given in real time)
// runs dry, the reader hands the next sound over with a second's lead, and
// the sound thread is late to decode it.
TEST_P(SoundFeedDryTest, TheTimeHeardStandsWhereTheLateSoundBegins)
{
    const LateSound& run = GetParam();
    if (!run.before.empty()) {
        Hand(run.before, run.before.back() + kDecodedUnitMs);
        const double end = run.before.back() + kDecodedUnitMs;
        ASSERT_TRUE(WaitFor([&] { return feed.Heard() >= end; }, std::chrono::seconds(10)))
            << "the sound before was not heard";
    }
    gate.Close();
    const int entered = gate.Entered();
    Hand(run.late, run.late.back() + 1000);
    ASSERT_TRUE(WaitFor([&] { return gate.Entered() > entered; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(kDecodedLate);
    const double heard = feed.Heard();
    gate.Open();
    EXPECT_LE(heard, run.late.front()) << "the clock ran on while the sound from " << run.late.front()
                                       << " ms was decoded late";
    // Then the late sound is heard, and the clock goes on with it.
    const double end = run.late.back() + kDecodedUnitMs;
    EXPECT_TRUE(WaitFor([&] { return feed.Heard() >= end; }, std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Drops, SoundFeedDryTest,
                         ::testing::Values(LateSound{"TheFirstSound", {}, {23}},
                                           LateSound{"AfterTheOutputRanDry", {0}, {20, 40}}),
                         [](const ::testing::TestParamInfo<LateSound>& info) { return std::string(info.param.name); });

}  // namespace
