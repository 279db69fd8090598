// The recorded-session player as the application hears it, for the tests
// that play recordings served by nginx (made by make_recording.py) through
// the library's audio output in real time: the player, counting the ends
// its reader reports, and the fixture that opens a recording and plays it
// out into a HeardSink.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/heard_sink.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

inline constexpr auto kPlayOut = std::chrono::seconds(60);
inline constexpr double kHeardSamplesPerMs = HeardSink::kSamplesPerMs;
// The recordings' sound begins one AAC frame in (make_recording.py).
inline constexpr double kSoundStartMs = 1024 * 1000.0 / 44100;
// The events of the recordings' record index and side files.
inline constexpr DWORD kSingleLastMoment = 6500;

// How the player comes by a recording: from a folder, or from the service
// as FLV or as HLS.
enum class HeardRoad { kLocal, kOnline, kHls };

// The root attributes that make a served recording an HLS one.
inline constexpr char kHlsAttributes[] = R"(hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8")";

inline double Ms(size_t samples)
{
    return static_cast<double>(samples) / kHeardSamplesPerMs;
}

// The player, counting the ends its reader reports.
class EndNotedPlay : public COfflinePlay
{
public:
    using COfflinePlay::COfflinePlay;

    void OnStop(DWORD dwTotalPlayedTimestamp) override
    {
        ++readerEnds;
        COfflinePlay::OnStop(dwTotalPlayedTimestamp);
    }

    int readerEnds = 0;
};

class OfflinePlayHeardTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        const std::vector<std::string> gaps = sink.GapsHeard();
        EXPECT_TRUE(gaps.empty()) << gaps.size() << " gaps heard, the first: " << gaps.front();
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays the recording of that kind by the road (the HLS road takes its
    // vod/hls/ playlists), pages by their content, with the events of a
    // last moment at `lastMoment` if not 0.
    void Open(const std::string& kind, DWORD lastMoment = 0, HeardRoad road = HeardRoad::kOnline)
    {
        std::string index;
        ASSERT_NO_FATAL_FAILURE(Offer(kind, lastMoment, road, "rec", index));
        MakePlayer();
        ASSERT_EQ(RV_OK, Start(index));
        ASSERT_TRUE(sink.PlayUntil([&] { return !sink.Inits().empty(); }, kWait));
        ASSERT_EQ(0, sink.Inits()[0]);
    }
    // Puts the recording of that kind where the road finds it, in a folder
    // of that name, and gives the address the player opens it by.
    void Offer(const std::string& kind, DWORD lastMoment, HeardRoad road, const std::string& name,
               std::string& index)
    {
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(m_served / "www") / name;
        fs::create_directories(folder);
        fs::copy(CachedRecording(kind), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (lastMoment != 0) {
            AddLastMomentEvents(folder, lastMoment);
        }
        index = folder / "record.xml";
        if (road == HeardRoad::kHls) {
            std::string xml = ReadWholeFile(index);
            xml.insert(xml.find("<conf ") + 6, std::string(kHlsAttributes) + " ");
            WriteWholeFile(index, xml);
        }
        if (road != HeardRoad::kLocal) {
            // The picture page is stored under a name of its own and served by the index's.
            fs::rename(folder / "p2.png.1", folder / "p2.png");
            if (!m_nginx) {
                m_nginx = std::make_unique<NginxPeer>(m_served);
            }
            ASSERT_TRUE(m_nginx->Running());
            index = m_nginx->Url("/" + name + "/record.xml");
        }
    }
    void MakePlayer()
    {
        player = new EndNotedPlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, m_cache.Path(), "", TRUE, TRUE, 0,
                                  multiInstance, ShortPeriods());
    }
    // Plays the recording at that address into the sink.
    int Start(const std::string& index) { return player->Play(index, &sink, TRUE, "", "", 0, FALSE, "", FALSE, 2); }
    bool PlayOut() { return sink.PlayUntil([&] { return sink.Stops() > 0; }, kPlayOut); }
    double QueuedMs() { return sink.GetAudioOutput()->GetAudioDataSize() / (kHeardSamplesPerMs * 2); }
    // After the `after`th audio note: the first sound handed over then is
    // heard within two blocks, and the output comes to hold most of a
    // second before it has played 600 ms more (a cushion filled as the
    // sound falls due never does), less only what it played on the way
    // there while the machine held the player off.
    void ExpectLeadFrom(size_t after, const char* when)
    {
        ASSERT_TRUE(sink.PlayUntil([&] { return sink.Notes("audio").size() > after; }, kWait)) << when;
        const HeardSink::Note handedAt = sink.Notes("audio")[after];
        const size_t handed = handedAt.heard;
        double lead = 0;
        HeldOffMeter::Clock::time_point leadAt = handedAt.at;
        const bool heard = sink.PlayUntil(
            [&] {
                const double queued = QueuedMs();
                if (queued > lead) {
                    lead = queued;
                    leadAt = HeldOffMeter::Clock::now();
                }
                return !ToneOnsets(sink.Heard(), handed).empty() &&
                       (lead >= 800 || sink.HeardCount() >= handed + 600 * kHeardSamplesPerMs);
            },
            kWait);
        const double heldOff = sink.HeldMs(handedAt.at, leadAt);
        EXPECT_GE(lead + heldOff, 800) << when << ": the output held at most " << lead << " ms of sound, the machine "
                                       << "held the player off " << heldOff << " ms on the way";
        const std::vector<size_t> onsets = ToneOnsets(sink.Heard(), handed);
        ASSERT_TRUE(heard && !onsets.empty()) << when << ": no sound";
        EXPECT_LE(Ms(onsets[0] - handed), 40) << when << ": the first sound was heard late";
    }

    // What was heard at `sample`, `heardMs` into the recording as heard
    // from the sample `from`, came at `expectedMs` within `boundMs`: earlier
    // only by what the machine held the device off meanwhile while the
    // output was empty (the clock ran on, what was heard did not), later
    // only by what it held the player off.
    void ExpectOnTime(double expectedMs, double heardMs, size_t sample, double boundMs, const std::string& what,
                      size_t from)
    {
        const double late = heardMs - expectedMs;
        const double held = sink.HeldBefore(sample, late);
        const double dryHeld = sink.DryHeldMs(from, sample);
        EXPECT_GE(late + dryHeld, -boundMs) << what << " came " << -late << " ms early, " << dryHeld
                                            << " ms of it the device held off";
        EXPECT_LE(late - held, boundMs) << what << " came " << late << " ms late, " << held << " ms of it held off";
    }
    // The longest the time said stood still between the samples `from` and
    // `to`, in milliseconds heard from one callback to the next, less what
    // the machine held the player off meanwhile, by the times said from the
    // `firstNote`th note on: a time said again unmoved stands still.
    double LongestUnsaid(size_t from, size_t to, size_t firstNote = 0) const
    {
        const auto unsaid = [&](size_t since, size_t until) {
            return Ms(until - since) - sink.HeldBefore(until, Ms(until - since));
        };
        double stood = 0;
        size_t said = from;
        std::optional<DWORD> last;
        for (const HeardSink::Note& note : sink.Notes("audio", firstNote)) {
            if (note.heard >= from && note.heard < to && note.time != last) {
                stood = std::max(stood, unsaid(said, note.heard));
                said = note.heard;
            }
            last = note.time;
        }
        return std::max(stood, unsaid(said, to));
    }

    HeardSink sink;
    EndNotedPlay* player = nullptr;
    // Made as one of several players at once: its sound waits for its
    // first picture.
    bool multiInstance = false;

private:
    TempFolder m_served;
    TempFolder m_cache;
    std::unique_ptr<NginxPeer> m_nginx;
};
