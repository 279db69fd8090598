// The online reader against nginx serving a recording made by ffmpeg: the
// index stage and its handshake, downloads and their order, timed delivery
// through sub-records and growing files, seeking, and the failures.
#include "playback/sources/online/online_vod_player.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "playback/reader/page_file_tries.h"
#include "playback/reader/sound_lead.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/event_places.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/short_retry_pace.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// A recording served by nginx from www/<prefix>, played into a save folder.
class OnlineVodTest : public ::testing::Test
{
protected:
    void Serve(const std::string& kind, const std::string& serverLines = std::string(),
               const std::string& prefix = "rec")
    {
        namespace fs = std::filesystem;
        const std::string www = served / ("www/" + prefix);
        fs::create_directories(www);
        fs::copy(CachedRecording(kind), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(www + "/p2.png.1", www + "/p2.png");
        nginx.reset(new NginxPeer(served, serverLines));
        ASSERT_TRUE(nginx->Running());
    }
    std::string Url(const std::string& path) const { return nginx->Url(path); }

    void Open(const std::string& url, BOOL bComplete = FALSE)
    {
        reader.reset(CreateOnlineVodReader(&sink, url, save.Path(), FALSE, TRUE, std::string(), bComplete));
        ASSERT_TRUE(reader);
        reader->Init(0, FALSE, TRUE);
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); }));
    }
    void PlayToStop(float speed, std::chrono::seconds timeout = std::chrono::seconds(60))
    {
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(speed);
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }, timeout));
    }
    // A recording already in the save folder; nothing listens on the
    // address, so every byte must come from the folder.
    void OpenCompleteFolder()
    {
        namespace fs = std::filesystem;
        fs::copy(CachedRecording("segments"), save.Path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        reader.reset(CreateOnlineVodReader(&sink, "http://127.0.0.1:1/rec/record.xml", save.Path(), FALSE, TRUE,
                                           std::string(), TRUE));
        ASSERT_TRUE(reader);
        reader->Init(0, FALSE, TRUE);
        ASSERT_EQ(1u, sink.init.size());
    }
    static size_t IndexOf(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) - list.begin();
    }

    TempFolder served;
    TempFolder save;
    std::unique_ptr<NginxPeer> nginx;
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader;
};

// Audio units of a whole play; fails on a step back or a gap over 100 ms.
size_t CheckAudioContinuous(const std::vector<Unit>& units)
{
    size_t count = 0;
    DWORD last = 0;
    for (const Unit& unit : units) {
        if (unit.type != TAG_TYPE_AUDIO) {
            continue;
        }
        if (count > 0) {
            EXPECT_GE(unit.time, last);
            EXPECT_LE(unit.time - last, 100u) << "gap before " << unit.time;
        }
        last = unit.time;
        ++count;
    }
    return count;
}

TEST_F(OnlineVodTest, ThreeSubRecordsPlayToStopWithTheirPages)
{
    Serve("segments");
    Open(Url("/rec/record.xml"));
    EXPECT_EQ((std::vector<int>{0, 1, 1, 160, 120, 6000, FLV_SOUND_AAC, FLV_VIDEO_CODEC_AVC}), sink.init.at(0));
    PlayToStop(4.0f);
    EXPECT_EQ((std::vector<DWORD>{6000}), sink.stops);

    const std::vector<Unit> units = sink.AllUnits();
    // 6 s of 44.1 kHz AAC in 1024-sample frames.
    EXPECT_NEAR(6.0 * 44100 / 1024, CheckAudioContinuous(units), 3);
    // Each segment file opens with its own AVC configuration.
    EXPECT_EQ(3, std::count_if(units.begin(), units.end(), [](const Unit& u) { return u.type == TAG_TYPE_AVC_CONFIG; }));
    // Each page once, a side file merged while playing notwithstanding.
    std::vector<std::string> pages;
    for (const Unit& unit : units) {
        if (unit.type == TAG_TYPE_DATA && unit.dataType == DATA_PAGE) {
            pages.push_back(std::to_string(unit.time) + " " + unit.info);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"0 " + save / "p1.swf", "3000 " + save / "p2.png"}), pages);

    // Pages of a sub-record before its side files; every file once.
    const std::vector<std::string> requests = nginx->Requests(7);
    EXPECT_EQ("200 /rec/record.xml", requests.at(0));
    EXPECT_LT(IndexOf(requests, "200 /rec/p1.swf"), IndexOf(requests, "200 /rec/anno.xml"));
    for (const char* file : {"seg0.flv", "seg1.flv", "seg2.flv", "p1.swf", "p2.png", "anno.xml"}) {
        EXPECT_EQ(1, std::count(requests.begin(), requests.end(), std::string("200 /rec/") + file)) << file;
        EXPECT_TRUE(ReadWholeFile(served / (std::string("www/rec/") + file)) == ReadWholeFile(save / file)) << file;
    }
}

TEST_F(OnlineVodTest, ThrottledFilePlaysWhileItGrowsAndEndsWithStop)
{
    // One main FLV of about 105 KB, fetched at about a third of its rate.
    Serve("single", "        limit_rate 30k;\n");
    Open(Url("/rec/record.xml"));
    const std::string flv = save / "main.flv";
    const std::string whole = ReadWholeFile(served / "www/rec/main.flv");
    size_t sizeAtFirstUnit = 0;
    sink.onPackage = [&](const std::list<CFlvData>& units) {
        if (sizeAtFirstUnit != 0 || units.empty()) {
            return;
        }
        // Until whole it grows where its transfer writes, inside the folder.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(save.Path())) {
            if (entry.path().filename() == "main.flv") {
                sizeAtFirstUnit = ReadWholeFile(entry.path()).size();
            }
        }
    };
    PlayToStop(2.0f);
    EXPECT_GE(sizeAtFirstUnit, CFlvReader::kMinGrowingFileLen);
    EXPECT_LT(sizeAtFirstUnit, whole.size());
    EXPECT_TRUE(whole == ReadWholeFile(flv));
    const std::vector<Unit> units = sink.AllUnits();
    EXPECT_NEAR(6.0 * 44100 / 1024, CheckAudioContinuous(units), 3);
    ASSERT_EQ(1u, sink.stops.size());
    EXPECT_NEAR(6000.0, sink.stops[0], 100.0);
}

TEST_F(OnlineVodTest, SkipDeliversTheKeyGroupUpToTheTarget)
{
    Serve("long");
    Open(Url("/rec/record.xml"));
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.AllUnits().empty(); }));
    reader->Pause(TRUE);
    const size_t before = sink.batches.size();
    DWORD reached = 0;
    std::list<CFlvData> untouched;
    // Paused: the seek resumes the reader first.
    ASSERT_EQ(RV_OK, reader->SkipByGetGroupVideo(12000, reached, untouched));
    EXPECT_EQ(12000u, reached);
    EXPECT_TRUE(untouched.empty());
    ASSERT_TRUE(PumpMainUntil(
        [&] {
            for (size_t i = before; i < sink.batches.size(); ++i) {
                if (!sink.batches[i].empty()) {
                    return true;
                }
            }
            return false;
        }));
    std::vector<Unit> group;
    for (size_t i = before; i < sink.batches.size() && group.empty(); ++i) {
        group = sink.batches[i];
    }
    // Keys every 2 s, sub-record 8-16 s: its configuration (own time), the key
    // frame at 10 s and its frames stamped 12000, then the key frame at 12 s.
    ASSERT_GE(group.size(), 3u);
    EXPECT_EQ(TAG_TYPE_AVC_CONFIG, group.front().type);
    EXPECT_EQ(8000u, group.front().time);
    EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, group[1].type);
    EXPECT_EQ(TAG_TYPE_AVC_KEY_FRAME, group.back().type);
    EXPECT_EQ(25u * 2 + 1, group.size() - 1);
    for (size_t i = 1; i < group.size(); ++i) {
        EXPECT_EQ(12000u, group[i].time);
        EXPECT_NE(TAG_TYPE_AUDIO, group[i].type);
    }
    EXPECT_EQ(COnlineVodPlayer::PS_PLAY, static_cast<COnlineVodPlayer*>(reader.get())->GetState());
    // Play goes on from the target.
    const size_t after = sink.batches.size();
    ASSERT_TRUE(PumpMainUntil([&] { return sink.AllUnits(after).size() > 20; }));
    for (const Unit& unit : sink.AllUnits(after)) {
        EXPECT_GE(unit.time, 12000u);
    }
}

TEST_F(OnlineVodTest, SkipPastTheEndStops)
{
    Serve("segments");
    Open(Url("/rec/record.xml"));
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    DWORD reached = 0;
    ASSERT_EQ(RV_OK, reader->Skip(6000, reached));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    EXPECT_EQ((std::vector<DWORD>{6000}), sink.stops);
}

struct EndRecording
{
    const char* name;
    const char* kind;
    const char* serverLines;
};

std::ostream& operator<<(std::ostream& out, const EndRecording& recording)
{
    return out << recording.name;
}

// One main file and sub-records with the last page's file served at once,
// and sub-records with it served slower than play. (A page file that never
// comes: CompleteFolderIsKeptAndNotFetched.)
class OnlineVodEndTest : public OnlineVodTest, public ::testing::WithParamInterface<EndRecording>
{
};

TEST_P(OnlineVodEndTest, TheEventsOfTheLastMomentComeBeforeTheStop)
{
    // At the index's end, behind the last units (5.98 s).
    const DWORD kAt = 6000;
    Serve(GetParam().kind, GetParam().serverLines);
    AddLastMomentEvents(served / "www/rec", kAt);
    Open(Url("/rec/record.xml"));
    PlayToStop(4.0f);
    EXPECT_EQ(LastMomentEvents(kAt), LastMomentEventsBeforeTheStop(sink, kAt));
}

INSTANTIATE_TEST_SUITE_P(Recordings, OnlineVodEndTest,
                         ::testing::Values(EndRecording{"MainFile", "single", ""},
                                           EndRecording{"SubRecords", "segments", ""},
                                           EndRecording{"SubRecordsSlowPage", "segments", kSlowLastPage}),
                         [](const ::testing::TestParamInfo<EndRecording>& info) { return info.param.name; });

// The recording served by the service double, which holds the answer for
// a side file or a page until the test lets it go, or drops every request
// for a page; failed page files are asked for again after a short while.
class OnlineVodLateFileTest : public OnlineVodTest, protected LateFileDouble
{
protected:
    static constexpr float kSpeed = 2.0f;
    static constexpr DWORD kEnd = 0xFFFFFFFF;

    // Plays the "segments" recording, with AnnotationFile's annotations.
    void PlayFromDouble(const std::string& pages)
    {
        ServeRecording("segments", served / "www", "rec", pages);
        Open(service->AlbAddress() + "rec/record.xml");
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(kSpeed);
    }
    void PlayUntil(DWORD time) { LateFileDouble::PlayUntil(sink, time); }
    void AwaitStop()
    {
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    }
};

class OnlineVodSideFileTest : public OnlineVodLateFileTest, public ::testing::WithParamInterface<DWORD>
{
};

// The side file lands while play stands at a time (paused there, so that
// the time is known): before the records it holds, or between them early
// and late in the recording.
TEST_P(OnlineVodSideFileTest, ASideFileThatLandsLateHandsEveryRecordPlayHasNotPassed)
{
    PlayFromDouble(HeldAnswer("rec/anno.xml", AnnotationFile(), "land"));
    PlayUntil(GetParam());
    const DWORD played = LandWhilePaused(*reader, sink, *service, log, "land");
    AwaitStop();
    ExpectRecordsPlayHadNotPassed(sink, played, kSpeed, kEnd);
}

INSTANTIATE_TEST_SUITE_P(Landing, OnlineVodSideFileTest, ::testing::Values(1500, 3600, 4800),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                             return "At" + std::to_string(info.param) + "ms";
                         });

TEST_F(OnlineVodLateFileTest, APageThatNeverComesIsAskedForAFewTimesAndItsEventPassedOver)
{
    PlayFromDouble(DroppedAnswer("rec/p2.png"));
    size_t asked = 0;
    PauseWhileTried(*reader, *service, "rec/p2.png", asked);
    AwaitStop();
    const std::vector<EventPlace> places = EventPlaces(sink);
    // Every event behind the page's (3 s) keeps its time.
    EXPECT_EQ((std::vector<std::string>{"annotation 4500", "annotation 5000", "annotation 5500"}),
              EventNames(places, 3000, kEnd));
    ExpectInTheirPlaces(places, 2000, kEnd);
    // Tried ahead while play stood still, then once when its event came.
    EXPECT_EQ(CPageFileTries::kTries + 1u, CountAsked(*service, "rec/p2.png", asked));
    EXPECT_EQ(1u, log.Count("its event passed over, file=p2.png"));
    EXPECT_GE(1u, log.Count("waiting file=p2.png"));
}

TEST_F(OnlineVodLateFileTest, APageThatComesLateComesOnceAndTheEventsBehindItKeepTheirTime)
{
    PlayFromDouble(HeldFile("rec/p2.png", "page"));
    PlayUntil(3300);
    const DWORD released = LastMediaTime(sink);
    ASSERT_TRUE(service->Release("page"));
    AwaitStop();
    const std::vector<EventPlace> places = EventPlaces(sink);
    EXPECT_EQ((std::vector<std::string>{"page 2 3000", "annotation 4500", "annotation 5000", "annotation 5500"}),
              EventNames(places, 3000, kEnd));
    ExpectPageCameAndEventsOnTime(sink, "page 2 3000", released, kEnd);
    EXPECT_EQ(1u, log.Count("waiting file=p2.png"));
}

TEST_F(OnlineVodTest, RedirectedIndexIsFetchedFromItsFolder)
{
    namespace fs = std::filesystem;
    Serve("segments", std::string(), "rec/real");
    fs::rename(served / "www/rec/real/record.xml", served / "www/rec/real/full.xml");
    WriteWholeFile(served / "www/rec/record.xml",
                   "<?xml version=\"1.0\" ?><conf flvshortindex=\"real/full.xml\"></conf>");
    Open(Url("/rec/record.xml"));
    EXPECT_EQ(0, sink.init.at(0).at(0));
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.AllUnits().empty(); }));
    const std::vector<std::string> requests = nginx->Requests(3);
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"200 /rec/record.xml", "200 /rec/real/full.xml", "200 /rec/real/seg0.flv"}),
              std::vector<std::string>(requests.begin(), requests.begin() + 3));
    // The redirected index took the first one's place.
    EXPECT_TRUE(ReadWholeFile(served / "www/rec/real/full.xml") == ReadWholeFile(save / "record.xml"));
}

TEST_F(OnlineVodTest, FailedIndexTransfersAreAskedAgainThenReported)
{
    const ShortRetryPace pace;
    Serve("segments", "        location = /loop/record.xml { return 302 /loop/record.xml; }\n");
    // A 404, and a redirect loop the client gives up on: its last answer is
    // an error status too.
    const struct {
        std::string path;
        int result;
    } cases[] = {{"/missing/record.xml", RV_ERROR_NETWORK_UNKNOWN_STATUS},
                 {"/loop/record.xml", RV_ERROR_NETWORK_UNKNOWN_STATUS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sink.init.clear();
        sink.statuses.clear();
        Open(Url(c.path));
        EXPECT_EQ((std::vector<int>{c.result, 0, 0, 0, 0, 0, FLV_SOUND_SPEEX, FLV_VIDEO_CODEC_AVC}), sink.init.at(0));
        EXPECT_EQ(std::vector<int>{c.result}, sink.statuses);
        reader.reset();
    }
    EXPECT_EQ(static_cast<size_t>(CRetryPace::kTries), nginx->Count("404 /missing/record.xml", CRetryPace::kTries));
}

TEST_F(OnlineVodTest, MissingFlvIsRetriedThenReported)
{
    const ShortRetryPace pace;
    Serve("segments");
    std::filesystem::remove(served / "www/rec/seg0.flv");
    Open(Url("/rec/record.xml"));
    ASSERT_EQ(0, sink.init.at(0).at(0));
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    const size_t attempts = CRetryPace::kTries;
    EXPECT_EQ(attempts, nginx->Count("404 /rec/seg0.flv", attempts));
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_UNKNOWN_STATUS}, sink.statuses);
}

TEST_F(OnlineVodTest, UnsafeNamesAreRefused)
{
    Serve("segments");
    // An FLV name that climbs out of the folder refuses the whole index.
    std::string index = ReadWholeFile(served / "www/rec/record.xml");
    index.replace(index.find("seg1.flv"), 8, "../x.flv");
    WriteWholeFile(served / "www/rec/record.xml", index);
    Open(Url("/rec/record.xml"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, sink.init.at(0).at(0));
    reader.reset();

    // Folders the reader would empty, and URLs without a file name.
    const std::string url = Url("/rec/record.xml");
    const struct {
        std::string url;
        std::string folder;
    } refused[] = {{url, "/"}, {url, "relative/folder"}, {url, save / "../elsewhere"}, {"", save.Path()},
                   {"record.xml", save.Path()}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url + " into " + c.folder);
        EXPECT_EQ(nullptr, CreateOnlineVodReader(&sink, c.url, c.folder, FALSE, FALSE, std::string(), FALSE));
    }
}

TEST_F(OnlineVodTest, CompleteFolderIsKeptAndNotFetched)
{
    OpenCompleteFolder();
    EXPECT_EQ(0, sink.init[0][0]);
    PlayToStop(4.0f);
    EXPECT_EQ((std::vector<DWORD>{6000}), sink.stops);
    EXPECT_TRUE(std::filesystem::exists(save / "keys.txt"));

    const CDocumentPageInfo* index = nullptr;
    DWORD count = 0;
    ASSERT_EQ(RV_OK, reader->GetPageTimestampIndex(index, count));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("Deck", index[0].szDocName);
    EXPECT_EQ(7u, index[1].dwDocHandle);
    EXPECT_EQ(3000u, index[1].pPageItems->dwTimeStamp);
    EXPECT_STREQ("Two", index[1].pPageItems->szTitle);
    const CDocumentPageInfo* again = nullptr;
    reader->GetPageTimestampIndex(again, count);
    EXPECT_EQ(index, again);

    std::list<CFlvData> layouts;
    reader->GetPageAnnoByTimeStamp(0, layouts);
    EXPECT_TRUE(layouts.empty());
    reader->GetPageAnnoByTimeStamp(2500, layouts);
    ASSERT_EQ(1u, layouts.size());
    EXPECT_EQ(DATA_LAYOUT, layouts.front().m_pDataInfo->m_dwType);
}

TEST_F(OnlineVodTest, PauseFreezesTheClock)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    OpenCompleteFolder();
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    for (const float refused : {0.0f, -1.0f, std::nanf("")}) {
        EXPECT_EQ(RV_ERROR_INVALID_ARG, reader->Speed(refused));
    }
    ASSERT_TRUE(PumpMainUntil([&] { return sink.AllUnits().size() > 10; }));
    reader->Pause(TRUE);
    const Clock::time_point pausedAt = Clock::now();
    const size_t paused = sink.batches.size();
    constexpr auto kPaused = std::chrono::milliseconds(600);
    PumpMainUntil([] { return false; }, kPaused);
    EXPECT_EQ(paused, sink.batches.size());
    reader->Pause(FALSE);
    const Clock::time_point resumedAt = Clock::now();
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.AllUnits(paused).empty(); }));
    // The reader's clock ran at most while it played, the pause left out;
    // it hands the recording over a lead ahead of it (and the unit that
    // crosses it): a burst of the paused time goes past that. The lead
    // may still have been on its way as the pause came.
    const double played = ms(pausedAt - started) + ms(Clock::now() - resumedAt);
    for (const Unit& unit : sink.AllUnits(paused)) {
        EXPECT_LT(unit.time, played + kSoundLeadMs + 100) << "played " << played << " ms, paused " << kPaused.count();
    }
}

}  // namespace
