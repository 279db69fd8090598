// A recording whose recorder's clock broke twice (make_recording.py's
// "breaks": stamped 3 s back at 4 s, an hour on at 6 s) as the application
// hears it, from the service and from a local folder, through the
// library's audio output played in real time: its sound runs through to
// the end, each half-second mark once and in order, the time said and the
// pictures go with it, and OnStop comes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/heard_sink.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kBrokenLengthMs = 10000;
// The time said against the sound heard, a picture ahead of it, and the
// longest wait for the next picture: far from what a busy machine's late
// steps make of them; a broken clock puts them seconds off.
constexpr double kSaidWithinMs = 200;
constexpr double kPictureAheadMs = 200;
constexpr double kPictureGapMs = 1000;

double HeardMs(size_t samples)
{
    return static_cast<double>(samples) / HeardSink::kSamplesPerMs;
}

class BrokenClockPlayTest : public ::testing::TestWithParam<bool>
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays "breaks" from the service (pages by their content) or from a
    // local folder.
    void Open(bool served)
    {
        const fs::path folder = m_served / "www/rec";
        fs::create_directories(folder);
        fs::copy(CachedRecording("breaks"), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::string index = (folder / "record.xml").string();
        if (served) {
            // The picture page is stored under a name of its own and served by the index's.
            fs::rename(folder / "p2.png.1", folder / "p2.png");
            m_nginx = std::make_unique<NginxPeer>(m_served);
            ASSERT_TRUE(m_nginx->Running());
            index = m_nginx->Url("/rec/record.xml");
        }
        player = new COfflinePlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, m_cache.Path(), "", TRUE, TRUE, 0,
                                  false, ShortPeriods());
        ASSERT_EQ(RV_OK, player->Play(index, &sink, TRUE, "", "", 0, FALSE, "", FALSE, 2));
    }

    HeardSink sink;
    COfflinePlay* player = nullptr;

private:
    TempFolder m_served;
    TempFolder m_cache;
    std::unique_ptr<NginxPeer> m_nginx;
};

TEST_P(BrokenClockPlayTest, ABrokenClockIsNeitherWaitedOnNorPlayedAgain)
{
    Open(GetParam());
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.stops > 0; }, std::chrono::seconds(60))) << "no stop";
    const std::vector<HeardSink::Note> audio = sink.Notes("audio");
    const std::vector<HeardMark> marks = HeardMarks(sink.heard, audio);
    std::vector<double> times;
    std::vector<double> expected;
    for (size_t i = 0; i < marks.size(); ++i) {
        times.push_back(marks[i].time);
        expected.push_back(kFirstMarkMs + static_cast<double>(i) * kMarkEveryMs);
    }
    EXPECT_EQ(static_cast<size_t>(kBrokenLengthMs / kMarkEveryMs), marks.size()) << "marks heard";
    EXPECT_EQ(expected, times) << "each mark once, in order";

    std::vector<std::string> faults;
    for (const HeardSink::Note& note : audio) {
        const HeardMoment heard = HeardAt(marks, note.heard);
        if (heard.time >= 0 && std::abs(heard.time - note.time) > kSaidWithinMs) {
            faults.push_back("said " + std::to_string(note.time) + " ms while " + std::to_string(heard.time) +
                             " ms was heard");
        }
    }
    const std::vector<HeardSink::Note> pictures = sink.Notes("picture");
    ASSERT_FALSE(pictures.empty());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const HeardMoment heard = HeardAt(marks, pictures[i].heard);
        if (heard.time >= 0 && pictures[i].time > heard.time + kPictureAheadMs) {
            faults.push_back("picture of " + std::to_string(pictures[i].time) + " ms shown while " +
                             std::to_string(heard.time) + " ms was heard");
        }
        if (i > 0 && pictures[i].heard < marks.back().sample &&
            HeardMs(pictures[i].heard - pictures[i - 1].heard) > kPictureGapMs) {
            faults.push_back("picture of " + std::to_string(pictures[i].time) + " ms came " +
                             std::to_string(HeardMs(pictures[i].heard - pictures[i - 1].heard)) +
                             " ms after the one before");
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

INSTANTIATE_TEST_SUITE_P(Roads, BrokenClockPlayTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Served" : "Local";
                         });

}  // namespace
