// The recording's sound sped up by way of SoundTouch: given at once, it
// goes through a step's share at a time, comes out once and in order with
// the recording's time it begins at, never across a jump in that time,
// and the end of a sound comes out behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "playback/player/sound_stretch.h"

namespace {

constexpr DWORD kRate = 16000;
constexpr double kFramesPerMs = kRate / 1000.0;

// A piece that came out: where in the recording it begins and ends.
struct Out
{
    double start;
    double end;
};

class SoundStretchTest : public ::testing::Test
{
protected:
    SoundStretchTest() { stretch.Start(kSpeed); }

    // Gives `ms` of a tone of the recording from `start`, in pieces of an
    // AAC frame's length as the decoder hands them.
    void Give(double start, double ms)
    {
        constexpr unsigned kPiece = 371;
        const unsigned frames = static_cast<unsigned>(ms * kFramesPerMs);
        for (unsigned done = 0; done < frames; done += kPiece) {
            std::vector<short> pcm(std::min(kPiece, frames - done));
            for (size_t i = 0; i < pcm.size(); ++i) {
                pcm[i] = static_cast<short>(8000 * std::sin((done + i) * 0.3));
            }
            stretch.Add(start + done / kFramesPerMs, reinterpret_cast<const BYTE*>(pcm.data()),
                        static_cast<DWORD>(pcm.size() * 2));
        }
    }
    // One step; false when nothing was left waiting.
    bool Step()
    {
        const bool waiting = stretch.Waiting();
        stretch.Stretch([&](double start, const BYTE*, DWORD length) {
            outs.push_back({start, start + length / 2 / kFramesPerMs * kSpeed});
        });
        return waiting;
    }

    static constexpr double kSpeed = 2.0;
    CSoundStretch stretch{kRate, 1};
    std::vector<Out> outs;
};

TEST_F(SoundStretchTest, WhatIsGivenComesOutOnceInOrderAStepsShareAtATime)
{
    Give(0, 1000);
    stretch.EndSound();
    // A second at twice its speed, a step's share at a time: five steps
    // and the end.
    int steps = 0;
    while (Step()) {
        ++steps;
    }
    EXPECT_EQ(1000 / (CSoundStretch::kStepMs * kSpeed) + 1, steps);
    ASSERT_FALSE(outs.empty());
    EXPECT_NEAR(0, outs.front().start, 0.1);
    for (size_t i = 1; i < outs.size(); ++i) {
        EXPECT_NEAR(outs[i - 1].end, outs[i].start, 0.2) << "piece " << i;
    }
    EXPECT_NEAR(1000, outs.back().end, 1) << "the end of the sound came out";
}

// Where the recording's time jumps (a stretch without sound the clock ran
// on through), no piece that comes out spans it, and the end of the sound
// before it comes out without waiting for what follows.
TEST_F(SoundStretchTest, NoPieceSpansAJumpInTheRecordingsTime)
{
    Give(0, 500);
    while (Step()) {
    }
    ASSERT_FALSE(outs.empty());
    EXPECT_LT(outs.back().end, 490) << "SoundTouch holds the end of the sound";
    stretch.EndSound();
    Step();
    EXPECT_NEAR(500, outs.back().end, 1) << "the end of the sound came out";
    const size_t before = outs.size();
    Give(4000, 500);
    Give(9000, 500);
    stretch.EndSound();
    while (Step()) {
    }
    for (size_t i = before; i < outs.size(); ++i) {
        EXPECT_TRUE(outs[i].end <= 4500.5 || outs[i].start >= 8999.5)
            << "a piece of " << outs[i].start << "-" << outs[i].end << " ms";
    }
    EXPECT_NEAR(4000, outs[before].start, 0.1);
    EXPECT_NEAR(9500, outs.back().end, 1);
}

// A silence the recording lacks sound for goes on whole, sped up, right
// behind the end of the sound before it, however little a step puts
// through SoundTouch: the sound after it comes at its time.
TEST_F(SoundStretchTest, ASilenceGoesOnWholeBehindTheEndOfTheSoundBeforeIt)
{
    Give(0, 500);
    stretch.AddSilence(500, static_cast<DWORD>(4000 * kFramesPerMs * 2));
    Give(4500, 500);
    const auto silence = [&] {
        return std::find_if(outs.begin(), outs.end(), [](const Out& out) { return std::abs(out.start - 500) < 1; });
    };
    while (silence() == outs.end()) {
        ASSERT_TRUE(Step());
    }
    ASSERT_NE(outs.begin(), silence());
    EXPECT_NEAR(500, std::prev(silence())->end, 1) << "the end of the sound before it";
    EXPECT_NEAR(4500, silence()->end, 1) << "the silence";
    while (Step()) {
    }
    EXPECT_NEAR(4500, std::next(silence())->start, 0.1) << "the sound after it";
}

}  // namespace
