// A recording's timeline on every road: the local reader on a clock the test
// drives, the online and HLS readers from nginx in real time. Through a
// stretch without media the events inside come at their time and the media
// after it wait for theirs, also when a seek lands in it; across a break of
// the recorder's clock (stamps that jump back, or an hour on) the media go
// on from where they were, neither waited for nor played again, and none of
// the sound around it is lost; OnStop comes at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "playback/reader/sound_lead.h"
#include "playback/sources/hls/hls_player.h"
#include "playback/sources/local/dflv_reader_imp.h"
#include "playback/sources/online/online_vod_player.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/event_places.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/manual_clock.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

enum class TimelineRoad { kLocal, kOnline, kHls };

// The events of the recordings' record index and side files
// (make_recording.py): of the FLV kinds as served (the chat file is read
// beside a local index only), and of the HLS one.
const std::vector<std::string> kServedEvents = {"data 0 0",    "page 1 0",       "annotation 1000",
                                                "layout 2000", "page 2 3000", "annotation 4500"};
const std::vector<std::string> kLocalEvents = {"data 0 0",    "page 1 0",  "annotation 1000", "layout 2000",
                                               "page 2 3000", "chat 4000", "annotation 4500"};
const std::vector<std::string> kHlsEvents = {"data 0 0",        "page 1 0",    "annotation 1000",
                                             "annotation 4500", "page 2 5000", "page 3 12000"};

// The local reader's clock moves on by this much a step.
constexpr double kLocalStepMs = 250;
// Real time: a busy machine may run a reader's first tick, which its clock
// starts with, this late (a unit handed later is not early); the faults
// are seconds early.
constexpr double kRealSlackMs = 1000;
// Recorded audio and pictures follow each other closer, and stray from
// their order (B-frames) less, where two HLS segments meet too.
constexpr DWORD kMediaGapMs = 200;
// Sound goes on an AAC frame (23 ms) at a time.
constexpr DWORD kSoundStepMs = 30;
// How far on either side of a break of the clock its sound is looked at.
constexpr DWORD kAroundBreakMs = 500;

bool IsPageContent(const Unit& unit)
{
    return unit.type == TAG_TYPE_DATA && unit.dataType == DATA_CACHE;
}

bool IsMediaUnit(const Unit& unit)
{
    return unit.type != TAG_TYPE_DATA && unit.type != TAG_TYPE_AVC_CONFIG;
}

// A recording of one kind on one road, and its length.
struct RoadRecording
{
    const char* name;
    TimelineRoad road;
    const char* kind;
    DWORD length;
};

std::ostream& operator<<(std::ostream& out, const RoadRecording& recording)
{
    return out << recording.name;
}

template <typename Run>
std::string RunName(const ::testing::TestParamInfo<Run>& info)
{
    return info.param.name;
}

// A reader of one road over a recording of one kind, the clock of its
// batches noted: the local reader's, or milliseconds of real time.
class TimelineReader
{
public:
    explicit TimelineReader(const RoadRecording& recording) : m_road(recording.road)
    {
        sink.onPackage = [this](const std::list<CFlvData>&) { handedAt.push_back(Now()); };
        if (Local()) {
            m_recording.reset(new LocalRecordingFixture(recording.kind));
            std::unique_ptr<CDFlvReaderImp> local(new CDFlvReaderImp);
            local->SetClock(m_clock.Function());
            EXPECT_EQ(RV_OK, local->InitPrepare(&sink, m_recording->IndexPath(), "", FALSE, 0, FALSE, FALSE, "",
                                                TRUE, ""));
            reader = std::move(local);
            reader->Init(0, TRUE, TRUE);
            return;
        }
        const fs::path www = m_served / (m_road == TimelineRoad::kOnline ? "www/rec" : "www");
        fs::create_directories(www);
        fs::copy(CachedRecording(recording.kind), www,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The picture page is stored under a name of its own and served by the index's.
        fs::copy_file(www / "p2.png.1", www / "p2.png");
        m_nginx.reset(new NginxPeer(m_served));
        EXPECT_TRUE(m_nginx->Running());
        if (m_road == TimelineRoad::kOnline) {
            reader.reset(CreateOnlineVodReader(&sink, m_nginx->Url("/rec/record.xml"), m_cache.Path(), FALSE, TRUE,
                                               std::string(), FALSE));
        } else {
            fs::copy_file(www / "record.xml", m_cache / "record.xml");
            reader.reset(CreateHlsPlayer(&sink, {m_nginx->Url("/")}, "record.xml", "vod/hls/av.m3u8",
                                         "vod/hls/audio.m3u8", m_cache.Path() + "/", 200000, FALSE, FALSE, TRUE,
                                         std::string()));
        }
        reader->Init(0, FALSE, TRUE);
        EXPECT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); }));
        reader->NotifyXmlOK();
    }

    // Starts playing at the speed; the local clock stands at 0.
    void Start(float speed)
    {
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        ASSERT_EQ(RV_OK, reader->Speed(speed));
        m_started = RealMs();
        if (Local()) {
            m_clock.AdvanceTo(0, 1);
        }
    }
    // Plays until `done`: the local clock a step at a time.
    bool PlayUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kWait)
    {
        if (!Local()) {
            return PumpMainUntil(done, timeout);
        }
        for (double waited = 0; !done(); waited += kLocalStepMs) {
            if (waited > timeout.count()) {
                return false;
            }
            m_clock.AdvanceTo(m_clock.now + static_cast<ULONGLONG>(kLocalStepMs), 1);
        }
        return true;
    }
    bool PlayToStop() { return PlayUntil([&] { return !sink.stops.empty(); }); }
    // Time passes with the reader paused: it neither ticks nor hands over.
    void Idle(double ms)
    {
        if (Local()) {
            m_clock.now = m_clock.now + static_cast<ULONGLONG>(ms);
        } else {
            PumpMainUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(ms)));
        }
    }
    // Plays at normal speed until media have come, seeks as the player
    // does (the local reader ticks once at the time of the seek), and plays
    // on to the stop; false without one.
    bool SeekAndPlayOut(DWORD dwTarget)
    {
        Start(1.0f);
        if (!PlayUntil([&] { return LastMediaTime(sink) > 0; })) {
            return false;
        }
        seekBatch = sink.batches.size();
        seekClock = Now();
        EXPECT_EQ(RV_OK, reader->SkipByGetGroupVideoNeedAVG(dwTarget, reached, group, true));
        if (Local()) {
            m_clock.AdvanceTo(m_clock.now, 1);
        }
        return PlayToStop();
    }

    bool Local() const { return m_road == TimelineRoad::kLocal; }
    double Now() const { return Local() ? static_cast<double>(m_clock.now) : RealMs() - m_started; }
    // Where a reader's clock starts at Start: the local clock's 0, or in
    // real time where the first media are handed out (the online and HLS
    // readers' clocks start with them).
    double ClockStart() const
    {
        for (size_t i = 0; !Local() && i < sink.batches.size(); ++i) {
            if (std::any_of(sink.batches[i].begin(), sink.batches[i].end(), IsMediaUnit)) {
                return handedAt[i];
            }
        }
        return 0;
    }

    RecordingSink sink;
    // The clock of each batch of sink.batches.
    std::vector<double> handedAt;
    std::unique_ptr<IDFlvReader> reader;
    // The seek's: the first batch after it, the clock then, where the reader
    // said play goes on, and the pictures it gave to show there.
    size_t seekBatch = 0;
    double seekClock = 0;
    DWORD reached = 0;
    std::list<CFlvData> group;

private:
    static double RealMs()
    {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }

    TimelineRoad m_road;
    ManualClock m_clock;
    std::unique_ptr<LocalRecordingFixture> m_recording;
    TempFolder m_served;
    TempFolder m_cache;
    std::unique_ptr<NginxPeer> m_nginx;
    double m_started = 0;
};

// The units handed from batch `from` on, played from `position` on the
// reader's clock at `start`: none before the clock, a second of sound
// ahead, reaches it, and on the local road none a step after; no media
// past the recording's end.
std::vector<std::string> TimelineFaults(const TimelineReader& played, size_t from, double start, DWORD position,
                                        float speed, DWORD length)
{
    std::vector<std::string> faults;
    const auto reach = [&](double at) { return position + (at - start + kSoundLeadMs) * speed; };
    for (size_t i = from; i < played.sink.batches.size(); ++i) {
        for (const Unit& unit : played.sink.batches[i]) {
            std::ostringstream fault;
            const double at = played.handedAt[i];
            if (IsPageContent(unit)) {
                continue;
            }
            if (unit.time > reach(at) + (played.Local() ? 0 : kRealSlackMs)) {
                fault << "early: ";
            } else if (played.Local() && at - kLocalStepMs >= start && unit.time <= reach(at - kLocalStepMs)) {
                fault << "late: ";
            } else if (unit.type != TAG_TYPE_DATA && unit.time > length + kMediaGapMs) {
                fault << "past the end: ";
            } else {
                continue;
            }
            fault << (unit.type == TAG_TYPE_DATA ? EventName(unit) : "media " + std::to_string(unit.time))
                  << " came at " << at - start;
            faults.push_back(fault.str());
        }
    }
    return faults;
}

// Each kind of media handed from batch `from` on goes on without a gap and
// never back.
std::vector<std::string> ContinuityFaults(const RecordingSink& sink, size_t from = 0)
{
    std::vector<std::string> faults;
    DWORD reached[2] = {0, 0};
    bool any[2] = {false, false};
    for (const Unit& unit : sink.AllUnits(from)) {
        if (!IsMediaUnit(unit)) {
            continue;
        }
        const int kind = unit.type == TAG_TYPE_AUDIO ? 0 : 1;
        if (any[kind] && (unit.time + kMediaGapMs < reached[kind] || unit.time > reached[kind] + kMediaGapMs)) {
            faults.push_back(std::string(kind == 0 ? "sound" : "picture") + " of " + std::to_string(unit.time) +
                             " after " + std::to_string(reached[kind]));
        }
        reached[kind] = any[kind] ? std::max(reached[kind], unit.time) : unit.time;
        any[kind] = true;
    }
    return faults;
}

// The sound around each break of the recorder's clock (at `breaks` on the
// recording's timeline) goes on a frame at a time: none of it is lost.
std::vector<std::string> SoundAroundBreaksFaults(const RecordingSink& sink, const std::vector<DWORD>& breaks)
{
    std::vector<std::string> faults;
    const auto near = [&](DWORD time) {
        return std::any_of(breaks.begin(), breaks.end(), [&](DWORD at) {
            return time + kAroundBreakMs >= at && time <= at + kAroundBreakMs;
        });
    };
    bool any = false;
    DWORD last = 0;
    for (const Unit& unit : sink.AllUnits()) {
        if (unit.type != TAG_TYPE_AUDIO) {
            continue;
        }
        if (any && (near(last) || near(unit.time)) && (unit.time < last || unit.time > last + kSoundStepMs)) {
            faults.push_back("sound of " + std::to_string(unit.time) + " after " + std::to_string(last));
        }
        any = true;
        last = unit.time;
    }
    return faults;
}

std::vector<std::string> SortedEventNames(const RecordingSink& sink)
{
    std::vector<std::string> names;
    for (const Unit& unit : sink.AllUnits()) {
        if (unit.type == TAG_TYPE_DATA && !IsPageContent(unit)) {
            names.push_back(EventName(unit));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string FirstFaults(const std::vector<std::string>& faults)
{
    std::string text = std::to_string(faults.size()) + " faults:";
    for (size_t i = 0; i < std::min<size_t>(faults.size(), 5); ++i) {
        text += " " + faults[i] + ";";
    }
    return text;
}

struct TimelineRun : RoadRecording
{
    float speed;
    // Media all through, a break of the clock or not.
    bool continuous;
    std::vector<std::string> events;
    // Where the recorder's clock broke, on the recording's timeline.
    std::vector<DWORD> breaks;
};

class RecordingTimelineTest : public ::testing::TestWithParam<TimelineRun>
{
};

TEST_P(RecordingTimelineTest, EveryUnitComesAtItsTimeAndTheStopAtTheEnd)
{
    const TimelineRun& run = GetParam();
    TimelineReader played(run);
    played.Start(run.speed);
    ASSERT_TRUE(played.PlayToStop()) << "no stop";
    EXPECT_EQ(1u, played.sink.stops.size());
    EXPECT_NEAR(run.length, played.sink.stops.front(), 300.0) << "the stop's time";
    const std::vector<std::string> faults =
        TimelineFaults(played, 0, played.ClockStart(), 0, run.speed, run.length);
    EXPECT_TRUE(faults.empty()) << FirstFaults(faults);
    if (run.continuous) {
        const std::vector<std::string> gaps = ContinuityFaults(played.sink);
        EXPECT_TRUE(gaps.empty()) << FirstFaults(gaps);
    }
    const std::vector<std::string> lost = SoundAroundBreaksFaults(played.sink, run.breaks);
    EXPECT_TRUE(lost.empty()) << "around a break: " << FirstFaults(lost);
    std::vector<std::string> events = run.events;
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, SortedEventNames(played.sink));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, RecordingTimelineTest,
    ::testing::Values(
        // Media at 15-17, 29-31 and 40-42 s; the events at 0-4.5 s.
        TimelineRun{{"LocalStretches", TimelineRoad::kLocal, "gaps", 42000}, 1.0f, false, kLocalEvents, {}},
        // No sound at 2-8 s, where the events are.
        TimelineRun{{"OnlineStretch", TimelineRoad::kOnline, "gap", 10000}, 1.0f, false, kServedEvents, {}},
        TimelineRun{{"HlsStretch", TimelineRoad::kHls, "hlsgap", 10000}, 1.0f, false, kServedEvents, {}},
        // Stamped 3 s back at 4 s, an hour on at 6 s.
        TimelineRun{{"LocalBreaks", TimelineRoad::kLocal, "breaks", 10000}, 1.0f, true, kLocalEvents,
                    {4000, 6000}},
        TimelineRun{{"OnlineBreaks", TimelineRoad::kOnline, "breaks", 10000}, 1.0f, true, kServedEvents,
                    {4000, 6000}},
        // Stamped 3 s back from 7 s on, and an hour on from 13 s on.
        TimelineRun{{"HlsBreaks", TimelineRoad::kHls, "hlsbreaks", 20000}, 2.0f, true, kHlsEvents, {7000, 13000}}),
    RunName<TimelineRun>);

// A recording paused in a stretch without media for a second, or changed
// to a speed there (not 0), as its reader's clock passes a point.
struct StretchControl : RoadRecording
{
    DWORD at;
    float speed;
};

class StretchControlTest : public ::testing::TestWithParam<StretchControl>
{
};

// Play goes on from where the reader's clock stood: the rest of the stretch
// is neither skipped nor waited again.
TEST_P(StretchControlTest, APauseOrAChangeOfSpeedInAStretchGoesOnFromWhereTheClockStood)
{
    const StretchControl& control = GetParam();
    TimelineReader played(control);
    played.Start(1.0f);
    ASSERT_TRUE(played.PlayUntil([&] { return played.Now() - played.ClockStart() >= control.at; }));
    const double position = played.Now() - played.ClockStart();
    const float speed = control.speed != 0 ? control.speed : 1.0f;
    if (control.speed == 0) {
        ASSERT_EQ(RV_OK, played.reader->Pause(TRUE));
        played.Idle(1000);
        ASSERT_EQ(RV_OK, played.reader->Pause(FALSE));
    } else {
        ASSERT_EQ(RV_OK, played.reader->Speed(speed));
    }
    const size_t from = played.sink.batches.size();
    const double resumed = played.Now();
    ASSERT_TRUE(played.PlayToStop()) << "no stop";
    const std::vector<std::string> faults =
        TimelineFaults(played, from, resumed, static_cast<DWORD>(position), speed, control.length);
    EXPECT_TRUE(faults.empty()) << FirstFaults(faults);
    // The reader ends as its clock hands over the end.
    const double ends = resumed + (control.length - position) / speed - kSoundLeadMs;
    EXPECT_LE(played.Now(), ends + (played.Local() ? kLocalStepMs : kRealSlackMs)) << "the stretch waited again";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, StretchControlTest,
    ::testing::Values(StretchControl{{"LocalPause", TimelineRoad::kLocal, "gaps", 42000}, 20000, 0},
                      StretchControl{{"LocalSpeed", TimelineRoad::kLocal, "gaps", 42000}, 20000, 2.0f},
                      StretchControl{{"OnlinePause", TimelineRoad::kOnline, "gap", 10000}, 4000, 0},
                      StretchControl{{"OnlineSpeed", TimelineRoad::kOnline, "gap", 10000}, 4000, 2.0f},
                      StretchControl{{"HlsPause", TimelineRoad::kHls, "hlsgap", 10000}, 4000, 0},
                      StretchControl{{"HlsSpeed", TimelineRoad::kHls, "hlsgap", 10000}, 4000, 2.0f}),
    RunName<StretchControl>);

// A recording played from a time sought; into a stretch, also the first
// media after it.
struct SoughtRun : RoadRecording
{
    DWORD target;
    DWORD resumed;
};

// The units handed after the seek, played on from `position`.
std::vector<std::string> FaultsAfterSeek(const TimelineReader& played, DWORD position, DWORD length)
{
    return TimelineFaults(played, played.seekBatch, played.seekClock, position, 1.0f, length);
}

class StretchSeekTest : public ::testing::TestWithParam<SoughtRun>
{
};

// Play goes on from the place sought: the picture in force there shows, the
// media after the stretch keep their time and wait for it.
TEST_P(StretchSeekTest, ASeekIntoAStretchPlaysOnFromThePlaceSought)
{
    const SoughtRun& seek = GetParam();
    TimelineReader played(seek);
    ASSERT_TRUE(played.SeekAndPlayOut(seek.target)) << "no stop";
    EXPECT_EQ(seek.target, played.reached);
    const std::vector<std::string> faults = FaultsAfterSeek(played, seek.target, seek.length);
    EXPECT_TRUE(faults.empty()) << FirstFaults(faults);
    DWORD resumed = CDFlvReaderImp::kNone;
    for (const CFlvData& unit : played.group) {
        resumed = unit.m_dwTimeStamp > seek.target ? std::min(resumed, unit.m_dwTimeStamp) : resumed;
    }
    for (const Unit& unit : played.sink.AllUnits(played.seekBatch)) {
        resumed = IsMediaUnit(unit) && unit.time > seek.target ? std::min(resumed, unit.time) : resumed;
    }
    EXPECT_EQ(seek.resumed, resumed) << "the first media after the stretch";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, StretchSeekTest,
    ::testing::Values(SoughtRun{{"Local", TimelineRoad::kLocal, "gaps", 42000}, 20000, 29000},
                      SoughtRun{{"Online", TimelineRoad::kOnline, "gap", 10000}, 4000, 8011},
                      // Where its playlist places the segment after the silence.
                      SoughtRun{{"Hls", TimelineRoad::kHls, "hlsgap", 10000}, 4000, 8010}),
    RunName<SoughtRun>);

class BreakSeekTest : public ::testing::TestWithParam<SoughtRun>
{
};

// The recording's own time is sought, not the broken stamps': play goes on
// from there to the end, in step with the clock.
TEST_P(BreakSeekTest, ASeekAcrossABreakLandsWhereAsked)
{
    const SoughtRun& seek = GetParam();
    TimelineReader played(seek);
    ASSERT_TRUE(played.SeekAndPlayOut(seek.target)) << "no stop";
    EXPECT_NEAR(seek.target, played.reached, 100.0);
    EXPECT_NEAR(seek.length, played.sink.stops.back(), 300.0) << "the stop's time";
    const std::vector<std::string> faults = FaultsAfterSeek(played, played.reached, seek.length);
    EXPECT_TRUE(faults.empty()) << FirstFaults(faults);
    const std::vector<std::string> gaps = ContinuityFaults(played.sink, played.seekBatch);
    EXPECT_TRUE(gaps.empty()) << FirstFaults(gaps);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BreakSeekTest,
    // After the stamps went back, and after they went an hour on.
    ::testing::Values(SoughtRun{{"LocalBack", TimelineRoad::kLocal, "breaks", 10000}, 5000, 0},
                      SoughtRun{{"LocalOn", TimelineRoad::kLocal, "breaks", 10000}, 7000, 0},
                      SoughtRun{{"OnlineBack", TimelineRoad::kOnline, "breaks", 10000}, 5000, 0},
                      SoughtRun{{"OnlineOn", TimelineRoad::kOnline, "breaks", 10000}, 7000, 0},
                      SoughtRun{{"HlsBack", TimelineRoad::kHls, "hlsbreaks", 20000}, 7500, 0},
                      SoughtRun{{"HlsOn", TimelineRoad::kHls, "hlsbreaks", 20000}, 13500, 0}),
    RunName<SoughtRun>);

}  // namespace
