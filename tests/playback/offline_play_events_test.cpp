// When the recorded-session player hands a recording's timed events (its
// pages, annotations, layouts and chat) to the application: as their sound
// is heard from an output that holds some sound before it begins, in the
// order the reader gave them, every one before the stop; also at speed,
// across a pause and a seek, in raw video mode, without video and without
// sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "playback/reader/data_info.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/player_sink.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRawVideo = 255;
// Past the recording's last sound (6 s): the time of its last moment's events.
constexpr DWORD kLastMoment = 6500;

using SteadyClock = std::chrono::steady_clock;

// The sound as the application's output plays it: held until `cushionMs`
// of it are queued (or its first piece has waited that long), then heard in
// real time, each millisecond of it `speed` milliseconds of the recording;
// a seek empties it, a pause holds it.
class HeldSound
{
public:
    HeldSound(int cushionMs, double speed) : m_cushionMs(cushionMs), m_speed(speed) {}

    void Add(DWORD time, DWORD bytes)
    {
        Update();
        if (m_queued == 0 && !m_started) {
            m_firstAt = SteadyClock::now();
        }
        m_queued += bytes;
        m_last = time;
    }
    void Reset(DWORD time)
    {
        Update();
        m_queued = 0;
        m_started = false;
        m_last = time;
    }
    void Pause(bool paused)
    {
        Update();
        m_paused = paused;
    }
    double QueuedBytes()
    {
        Update();
        return m_queued;
    }
    // The recording's time of the sound heard now.
    double HeardMs()
    {
        Update();
        return m_last - m_queued / kBytesPerMs * m_speed;
    }

private:
    void Update()
    {
        const SteadyClock::time_point now = SteadyClock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_updated).count();
        m_updated = now;
        if (m_paused) {
            return;
        }
        if (m_started) {
            m_queued = std::max(0.0, m_queued - ms * kBytesPerMs);
        } else if (m_queued > 0 && (m_queued >= m_cushionMs * kBytesPerMs ||
                                    now - m_firstAt >= std::chrono::milliseconds(m_cushionMs))) {
            m_started = true;
        }
    }

    const int m_cushionMs;
    const double m_speed;
    double m_queued = 0;
    double m_last = 0;
    bool m_started = false;
    bool m_paused = false;
    SteadyClock::time_point m_firstAt;
    SteadyClock::time_point m_updated = SteadyClock::now();
};

// A player sink with that output: it notes each event as it comes, with
// the sound heard and the sound queued then.
class ListeningSink : public PlayerSink
{
public:
    struct Event
    {
        std::string what;
        double heardMs;
        double queuedBytes;
    };

    ListeningSink(int cushionMs, double speed) : sound(cushionMs, speed) {}

    void OnAudio(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume) override
    {
        PlayerSink::OnAudio(dwTimeStamp, pPcm, dwLength, wVolume);
        sound.Add(dwTimeStamp, dwLength);
    }
    DWORD OnGetAudioDataSize() override { return static_cast<DWORD>(sound.QueuedBytes()); }
    void OnSeek(DWORD dwTimeStamp) override
    {
        PlayerSink::OnSeek(dwTimeStamp);
        sound.Reset(dwTimeStamp);
    }
    void OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight,
                const std::string& strPath) override
    {
        PlayerSink::OnPage(dwTimeStamp, pData, dwLength, dwWidth, dwHeight, strPath);
        Note("page " + std::to_string(dwTimeStamp));
    }
    void OnAnnotaion(DWORD dwTimeStamp, const char* szText) override
    {
        PlayerSink::OnAnnotaion(dwTimeStamp, szText);
        Note("annotation " + std::to_string(dwTimeStamp));
    }
    void OnLayoutSet(DWORD dwTimeStamp, DWORD dwLayout) override
    {
        PlayerSink::OnLayoutSet(dwTimeStamp, dwLayout);
        Note("layout " + std::to_string(dwTimeStamp));
    }
    void OnChat(const char* szChat) override
    {
        PlayerSink::OnChat(szChat);
        Note("chat");
    }
    void OnStop() override
    {
        PlayerSink::OnStop();
        if (stops == 1) {
            eventsAtStop = events.size();
            picturesAtStop = pictureTimes.size();
        }
    }

    HeldSound sound;
    std::vector<Event> events;
    size_t eventsAtStop = 0;
    size_t picturesAtStop = 0;

private:
    void Note(const std::string& what) { events.push_back({what, sound.HeardMs(), sound.QueuedBytes()}); }
};

// An event as the sink names it, and its time in the recording.
struct TimedEvent
{
    std::string what;
    DWORD time;
};

// An event the reader hands over as the sink above names it; empty for a
// unit the sink does not note.
std::string EventName(const CFlvData& unit)
{
    const CDataInfo* info = unit.m_TagType == TAG_TYPE_DATA ? unit.m_pDataInfo : nullptr;
    const std::string time = " " + std::to_string(unit.m_dwTimeStamp);
    switch (info ? info->m_dwType : DATA_NONE) {
    case DATA_PAGE:
        return "page" + time;
    case DATA_ANNOTATION:
        return "annotation" + time;
    case DATA_LAYOUT:
        return "layout" + time;
    case DATA_CHAT:
        return "chat";
    default:
        return std::string();
    }
}

// The player, noting each event its reader hands over.
class WitnessedPlay : public COfflinePlay
{
public:
    using COfflinePlay::COfflinePlay;

    void OnPackage(const std::list<CFlvData>& listData) override
    {
        for (const CFlvData& unit : listData) {
            const std::string name = EventName(unit);
            if (!name.empty()) {
                handed.push_back({name, unit.m_dwTimeStamp});
            }
        }
        COfflinePlay::OnPackage(listData);
    }

    std::vector<TimedEvent> handed;
};

// What the application does while the recording plays.
enum class Action { kNothing, kPause, kSeekBack };

struct Playing
{
    const char* name;
    int cushionMs;
    IOfflinePlayer::SpeedValue speed;
    double factor;
    int videoType;
    BOOL audioOnly;
    Action action;
};

std::ostream& operator<<(std::ostream& out, const Playing& playing)
{
    return out << playing.name;
}

class OfflinePlayEventsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays the recording of that kind, with its last moment's events, as
    // the application does: from the service, pages by their content.
    void Open(const std::string& kind, ListeningSink& listening, int videoType, BOOL audioOnly = FALSE)
    {
        sink = &listening;
        const fs::path www = served / "www/rec";
        fs::create_directories(www);
        fs::copy(CachedRecording(kind), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        AddLastMomentEvents(www, kLastMoment);
        nginx = std::make_unique<NginxPeer>(served);
        ASSERT_TRUE(nginx->Running());
        player = new WitnessedPlay("", 1, 2, "", videoType, kAudio16kMono, FALSE, cache.Path(), "", TRUE, TRUE, 0,
                                  false, ShortPeriods());
        ASSERT_EQ(RV_OK,
                  player->Play(nginx->Url("/rec/record.xml"), sink, TRUE, "", "", 0, audioOnly, "", FALSE, 2));
        ASSERT_TRUE(PumpMainUntil([&] { return !sink->inits.empty(); }));
        ASSERT_EQ(0, sink->inits[0]);
    }
    bool AwaitHeard(double ms)
    {
        return PumpMainUntil([&] { return sink->sound.HeardMs() >= ms || sink->stops > 0; });
    }
    bool AwaitStop() { return PumpMainUntil([&] { return sink->stops > 0; }); }
    // The events noted from that one on.
    std::vector<std::string> Events(size_t from = 0) const
    {
        std::vector<std::string> events;
        for (size_t i = from; i < sink->events.size(); ++i) {
            events.push_back(sink->events[i].what);
        }
        return events;
    }
    // The sink had these events, in this order, all before the stop, each
    // as its sound was heard; one past the sound's end once all of it was.
    void ExpectHeardInTime(const std::vector<TimedEvent>& expected)
    {
        std::vector<std::string> names;
        for (const TimedEvent& event : expected) {
            names.push_back(event.what);
        }
        ASSERT_EQ(names, Events());
        EXPECT_EQ(expected.size(), sink->eventsAtStop);
        for (size_t i = 0; i < expected.size(); ++i) {
            const ListeningSink::Event& event = sink->events[i];
            if (expected[i].time < kLastMoment) {
                EXPECT_GE(event.heardMs, expected[i].time)
                    << event.what << " came " << expected[i].time - event.heardMs << " ms ahead of its sound";
            } else {
                EXPECT_EQ(0, event.queuedBytes)
                    << event.what << " came with " << event.queuedBytes / kBytesPerMs << " ms of sound unheard";
            }
        }
    }

    TempFolder served;
    TempFolder cache;
    std::unique_ptr<NginxPeer> nginx;
    ListeningSink* sink = nullptr;
    WitnessedPlay* player = nullptr;
};

class OfflinePlayHeardEventsTest : public OfflinePlayEventsTest, public ::testing::WithParamInterface<Playing>
{
};

TEST_P(OfflinePlayHeardEventsTest, EventsComeAsTheirSoundIsHeard)
{
    const Playing& playing = GetParam();
    ListeningSink listening(playing.cushionMs, playing.factor);
    Open("single", listening, playing.videoType, playing.audioOnly);
    if (playing.speed != IOfflinePlayer::SPEED_1_0) {
        ASSERT_EQ(RV_OK, player->SpeedPlay(playing.speed));
    }
    if (playing.action == Action::kPause) {
        // The page at 3 s has been handed over, its sound not yet heard: it
        // waits through the pause.
        ASSERT_TRUE(AwaitHeard(2700));
        ASSERT_EQ(RV_OK, player->Pause());
        listening.sound.Pause(true);
        const size_t events = listening.events.size();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(events, listening.events.size()) << "an event came during the pause";
        listening.sound.Pause(false);
        ASSERT_EQ(RV_OK, player->Resume());
    } else if (playing.action == Action::kSeekBack) {
        // Every event handed over by then has been heard, and the place
        // sought has no layout to hand over with the seek: the reader hands
        // over its page and what follows.
        ASSERT_TRUE(AwaitHeard(5000));
        ASSERT_EQ(RV_OK, player->Seek(1000));
    }
    ASSERT_TRUE(AwaitStop());
    ExpectHeardInTime(player->handed);
}

INSTANTIATE_TEST_SUITE_P(
    Playings, OfflinePlayHeardEventsTest,
    ::testing::Values(Playing{"HalfASecondCushion", 500, IOfflinePlayer::SPEED_1_0, 1.0, kI420, FALSE, Action::kNothing},
                      Playing{"NoCushion", 0, IOfflinePlayer::SPEED_1_0, 1.0, kI420, FALSE, Action::kNothing},
                      Playing{"SecondCushionAndPause", 1000, IOfflinePlayer::SPEED_1_0, 1.0, kI420, FALSE,
                              Action::kPause},
                      Playing{"DoubleSpeed", 500, IOfflinePlayer::SPEED_2_0, 2.0, kI420, FALSE, Action::kNothing},
                      Playing{"SeekBack", 500, IOfflinePlayer::SPEED_1_0, 1.0, kI420, FALSE, Action::kSeekBack},
                      Playing{"RawVideo", 500, IOfflinePlayer::SPEED_1_0, 1.0, kRawVideo, FALSE, Action::kNothing},
                      Playing{"AudioOnly", 500, IOfflinePlayer::SPEED_1_0, 1.0, kI420, TRUE, Action::kNothing}),
    [](const ::testing::TestParamInfo<Playing>& info) { return std::string(info.param.name); });

// Without sound the pictures' own clock takes the events along, from the
// place sought after a seek too.
TEST_F(OfflinePlayEventsTest, WithoutSoundEventsComeWithThePictures)
{
    constexpr DWORD kSought = 3500;
    ListeningSink listening(500, 1.0);
    Open("silent", listening, kI420);
    ASSERT_TRUE(PumpMainUntil([&] { return !listening.pictureTimes.empty(); }));
    const size_t events = listening.events.size();
    const size_t handed = player->handed.size();
    const size_t pictures = listening.pictureTimes.size();
    ASSERT_EQ(RV_OK, player->Seek(kSought));
    ASSERT_TRUE(AwaitStop());
    // The place sought's layout goes with the seek, its page and what
    // follows come from the reader.
    std::vector<std::string> expected = {"layout 2000"};
    for (size_t i = handed; i < player->handed.size(); ++i) {
        expected.push_back(player->handed[i].what);
    }
    EXPECT_EQ(expected, Events(events));
    EXPECT_EQ(listening.events.size(), listening.eventsAtStop);
    EXPECT_TRUE(std::any_of(listening.pictureTimes.begin() + static_cast<std::ptrdiff_t>(pictures),
                            listening.pictureTimes.begin() + static_cast<std::ptrdiff_t>(listening.picturesAtStop),
                            [&](DWORD time) { return time >= kSought; }))
        << "no picture of the place sought before the stop";
}

}  // namespace
