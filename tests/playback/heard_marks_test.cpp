// How the heard tests read the half-second marks of what a device played:
// a tone the device's own late pull cut with silence is one mark, so the gap
// is told as the gap, not as a mark heard twice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/playback/heard_sink.h"

namespace {

constexpr size_t kRate = HeardSink::kSamplesPerMs * 1000;
constexpr size_t kMarks = 6;

// The marks as the recording has them: a 200 ms tone of 400 + 100 x (its
// number modulo 6) Hz every half second, the first at the recording's
// first mark.
std::vector<int16_t> Marks()
{
    std::vector<int16_t> samples(kMarks * kRate / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t mark = i / (kRate / 2);
        if (i % (kRate / 2) < kRate / 5) {
            const double hz = 400 + 100 * static_cast<double>(mark % 6);
            samples[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate));
        }
    }
    return samples;
}

std::vector<double> Times(const std::vector<HeardMark>& marks)
{
    std::vector<double> times;
    for (const HeardMark& mark : marks) {
        times.push_back(mark.time);
    }
    return times;
}

}  // namespace

TEST(HeardMarks, AToneAGapCutIsOneMark)
{
    std::vector<int16_t> heard = Marks();
    // The device played 45 ms of silence of its own 10 ms into the fourth tone.
    const size_t cut = 3 * kRate / 2 + 10 * HeardSink::kSamplesPerMs;
    const size_t silence = 45 * HeardSink::kSamplesPerMs;
    heard.insert(heard.begin() + static_cast<std::ptrdiff_t>(cut), silence, 0);
    const std::vector<HeardSink::Note> said = {{"audio", 0, 0, 0, {}, 0, false}};

    std::vector<double> expected;
    for (size_t k = 0; k < kMarks; ++k) {
        expected.push_back(kFirstMarkMs + static_cast<double>(k) * kMarkEveryMs);
    }
    EXPECT_EQ(expected, Times(HeardMarks(heard, said, {{cut, cut + silence}})));
    // Read as if the silence were the recording's, the tone is two marks.
    EXPECT_EQ(kMarks + 1, HeardMarks(heard, said, {}).size());
}
