// The recorded-session player against nginx serving recordings and the
// service double taking its playback reports.
#include "playback/player/offline_play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/plain_http_address.h"
#include "playback/player/offline_play_text.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/player_sink.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/short_patience.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;


bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

constexpr char kTrackingUrl[] = "http://tracking.example/vod";

// The record index of a recording with these attributes added to its root.
void AddRootAttributes(const std::string& path, const std::string& attributes)
{
    std::string xml = ReadWholeFile(path);
    xml.replace(xml.find("<conf ") + 6, 0, attributes + " ");
    WriteWholeFile(path, xml);
}

class OfflinePlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service = std::make_unique<ServiceDouble>(
            OwnLoopbackAddress(),
            R"({"http": {"/albcmd/vodreport": [{"body": "<ReportResult sessionid=\"4711\"/>"}]}})");
        ASSERT_TRUE(service->Running());
    }
    void TearDown() override
    {
        EndPlayer();
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Serves a recording of that kind as www/<folder>/ with these root attributes.
    void Serve(const std::string& kind, const std::vector<std::string>& folders, const std::string& attributes)
    {
        for (const std::string& folder : folders) {
            const std::string www = served / ("www/" + folder);
            fs::create_directories(www);
            fs::copy(CachedRecording(kind), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            AddRootAttributes(www + "/record.xml", attributes);
        }
        nginx = std::make_unique<NginxPeer>(served);
        ASSERT_TRUE(nginx->Running());
    }
    void Make() { Make(cache.Path()); }
    void Make(const std::string& cacheBase, const OfflinePlayPeriods& periods = ShortPeriods())
    {
        player = new COfflinePlay(service->AlbAddress(), 12, 34, "Ann Lee", 0, 2, FALSE, cacheBase, kTrackingUrl,
                                  TRUE, TRUE, 0, false, periods);
    }
    // A player no timer of which ticks within the test: it makes each tick.
    void MakeTickedByTheTest()
    {
        OfflinePlayPeriods periods = ShortPeriods();
        periods.keepAlive = periods.report = periods.sync = periods.reportTick = CTimeValueWrapper(3600L);
        Make(cache.Path(), periods);
    }
    int Play(const std::string& url, BOOL forceFlv = FALSE, const std::string& cdns = std::string(),
             int maxCache = 10)
    {
        return player->Play(url, &sink, FALSE, "rec-9", "t&1", 0, FALSE, cdns, forceFlv, maxCache);
    }
    bool AwaitInit(size_t count = 1)
    {
        return PumpMainUntil([&] { return sink.inits.size() >= count; });
    }
    bool AwaitRequest(const std::string& request, std::chrono::milliseconds timeout = kWait)
    {
        return PumpMainUntil([&] { return nginx->Count(request, 0) > 0; }, timeout);
    }
    void EndPlayer() { EndOfflinePlayer(player); }
    // The next playback report's query, from "GET /albcmd/vodreport?...".
    std::string NextReport()
    {
        for (;;) {
            const ServiceDouble::Event event = service->Await("http", 20000);
            const std::string request = event.text.substr(0, event.text.find('\n'));
            if (event.event.empty() || request.find(" /albcmd/vodreport?") != std::string::npos) {
                return request;
            }
        }
    }
    // The first line of every request the service gets within that time,
    // while the main thread runs.
    std::vector<std::string> RequestsWithin(std::chrono::milliseconds time)
    {
        std::vector<std::string> requests;
        PumpMainUntil(
            [&] {
                for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
                    requests.push_back(event.text.substr(0, event.text.find('\n')));
                }
                return false;
            },
            time);
        return requests;
    }
    // Lets the service answer what it holds until a request to path.
    void Release(const std::string& path)
    {
        ASSERT_TRUE(service->Release(path));
    }

    TempFolder served;
    TempFolder cache;
    std::unique_ptr<NginxPeer> nginx;
    std::unique_ptr<ServiceDouble> service;
    PlayerSink sink;
    COfflinePlay* player = nullptr;
};

constexpr char kHls[] = R"(hls="vod/hls/av.m3u8" hlsaudioonly="vod/hls/audio.m3u8")";

TEST_F(OfflinePlayTest, HlsRecordingFetchesPlaylistCachesRecordXmlAndReports)
{
    Serve("hls", {"rec1"}, kHls);
    Make();
    ASSERT_EQ(RV_OK, Play(nginx->Url("/rec1/record.xml?token=x")));
    ASSERT_TRUE(AwaitInit());
    EXPECT_EQ(0, sink.inits[0]);
    EXPECT_EQ(20000u, sink.totalTime);
    EXPECT_EQ(3, sink.pageCount);
    ASSERT_EQ(1u, sink.records.size());
    EXPECT_EQ("2024-03-01 10:00:00", sink.records[0].strStarttime);
    EXPECT_EQ("20.000", sink.records[0].strDuration);
    EXPECT_EQ("0", sink.records[0].strStorage);
    EXPECT_TRUE(AwaitRequest("200 /rec1/vod/hls/av.m3u8"));
    EXPECT_EQ(1u, nginx->Count("200 /rec1/record.xml", 1));
    EXPECT_EQ(ReadWholeFile(served / "www/rec1/record.xml"), ReadWholeFile(cache / "rec1/record.xml"));

    // The first report follows the opening; its answer names the session.
    const std::string first = NextReport();
    EXPECT_EQ(0u, first.find("GET /albcmd/vodreport?siteid=12&userid=34&username=Ann+Lee&confid=rec-9&type=1"
                             "&sessionid=0&other=tid%3dt%261,t%3d"))
        << first;
    EXPECT_NE(std::string::npos, first.find(",v%3d20000,pos%3d")) << first;
    EXPECT_TRUE(EndsWith(first, ",sc%3d2")) << first;
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.tracking.empty(); }));
    EXPECT_EQ(kTrackingUrl, sink.trackingUrl);
    EXPECT_EQ(0u, sink.tracking[0].find(R"({"type": "vodKeepAlive", "vodId": "rec-9", "userId": 34, "timestamp":)"))
        << sink.tracking[0];
    EXPECT_TRUE(EndsWith(sink.tracking[0], R"(, "id": "4711"})")) << sink.tracking[0];

    ASSERT_EQ(RV_OK, player->Pause());
    EXPECT_NE(std::string::npos, sink.tracking.back().find(R"("type": "onStop")"));
    ASSERT_EQ(RV_OK, player->Resume());
    EXPECT_NE(std::string::npos, sink.tracking.back().find(R"("type": "onPlay")"));

    ASSERT_EQ(RV_OK, player->Stop());
    std::string last;
    while (last.find("&type=2") == std::string::npos) {
        last = NextReport();
        ASSERT_FALSE(last.empty());
    }
    EXPECT_NE(std::string::npos, last.find("&sessionid=4711&")) << last;

    // The record XML now comes from the cache folder.
    ASSERT_EQ(RV_OK, Play(nginx->Url("/rec1/record.xml")));
    ASSERT_TRUE(AwaitInit(2));
    EXPECT_EQ(0, sink.inits[1]);
    EXPECT_EQ(1u, nginx->Count("200 /rec1/record.xml", 1));
}

TEST_F(OfflinePlayTest, AReportMadeWhileOneIsUnderWayGoesOutWhenItEnds)
{
    // The service keeps its answer to each of the first two reports until
    // the test lets it go.
    service = std::make_unique<ServiceDouble>(
        OwnLoopbackAddress(), R"({"http": {"/albcmd/vodreport": [)"
                              R"({"body": "<ReportResult sessionid=\"4711\"/>", "hold": "/first"},)"
                              R"({"body": "<ReportResult/>", "hold": "/second"}, {"body": "<ReportResult/>"}]}})");
    ASSERT_TRUE(service->Running());
    Serve("hls", {"rec1"}, kHls);
    MakeTickedByTheTest();
    CTimerWrapper tick;
    ASSERT_EQ(RV_OK, Play(nginx->Url("/rec1/record.xml")));
    ASSERT_TRUE(AwaitInit());
    const std::string first = NextReport();
    EXPECT_NE(std::string::npos, first.find("&type=1&sessionid=0&")) << first;

    // Two ticks at two positions while the first report is under way: the
    // later report replaces the earlier one and follows the first's answer,
    // with the session the answer named and the values it was made with.
    ASSERT_EQ(RV_OK, player->Seek(4000));
    player->OnTimer(&tick);
    ASSERT_EQ(RV_OK, player->Seek(12000));
    ASSERT_EQ(RV_OK, player->Pause());
    player->OnTimer(&tick);
    ASSERT_EQ(2u, sink.seeks.size());
    ASSERT_NE(sink.seeks[0], sink.seeks[1]);
    Release("first");
    const std::string queued = NextReport();
    EXPECT_NE(std::string::npos, queued.find("&type=1&sessionid=4711&")) << queued;
    EXPECT_NE(std::string::npos, queued.find(",pos%3d" + std::to_string(sink.seeks[1]) + ",")) << queued;

    // A report still waiting when the player ends never goes out: the final
    // report is the last.
    player->OnTimer(&tick);
    EndPlayer();
    const std::string last = NextReport();
    EXPECT_NE(std::string::npos, last.find("&type=2&sessionid=4711&")) << last;
    Release("second");
    for (const std::string& request : RequestsWithin(std::chrono::milliseconds(1000))) {
        EXPECT_EQ(std::string::npos, request.find("vodreport")) << request;
    }
}

TEST_F(OfflinePlayTest, ReplayingFromTheCacheOpensAsTheFirstPlayDid)
{
    Serve("hls", {"rec1"}, kHls);
    Make();
    for (size_t play = 1; play <= 2; ++play) {
        ASSERT_EQ(RV_OK, Play(nginx->Url("/rec1/record.xml")));
        ASSERT_TRUE(AwaitInit(play));
        ASSERT_EQ(RV_OK, player->Stop());
    }
    // The second play took the record XML and the playlist from the cache.
    EXPECT_EQ(1u, nginx->Count("200 /rec1/record.xml", 1));
    EXPECT_EQ(1u, nginx->Count("200 /rec1/vod/hls/av.m3u8", 1));
    const std::tuple<int, int, DWORD, int> opened(0, 1, 20000, 3);
    ASSERT_EQ(2u, sink.openings.size());
    EXPECT_EQ(opened, sink.openings[0]);
    EXPECT_EQ(opened, sink.openings[1]);
}

TEST_F(OfflinePlayTest, ACacheFolderThatDoesNotExistYetIsMade)
{
    Serve("hls", {"rec1"}, kHls);
    Make(cache / "not/yet");
    ASSERT_EQ(RV_OK, Play(nginx->Url("/rec1/record.xml")));
    ASSERT_TRUE(AwaitInit());
    ASSERT_EQ(1u, sink.openings.size());
    EXPECT_EQ(std::make_tuple(0, 1, DWORD{20000}, 3), sink.openings[0]);
    EXPECT_EQ(ReadWholeFile(served / "www/rec1/record.xml"), ReadWholeFile(cache / "not/yet/rec1/record.xml"));
}

// The service sends the record XML's head, enough to choose the HLS reader,
// and loses the connection once the test asks for /break; the answers to the
// playlist and to the reports wait for the paths named, if any.
class BreakingRecordXmlTest : public OfflinePlayTest
{
protected:
    void Open(const std::string& playlistHold, const std::string& reportHold)
    {
        const std::string recording = CachedRecording("hls");
        const std::string xml = served / "record.xml";
        fs::copy_file(recording + "/record.xml", xml);
        AddRootAttributes(xml, kHls);
        const std::string text = ReadWholeFile(xml);
        ASSERT_GT(text.size(), 800u);
        const auto held = [](const std::string& path) {
            return path.empty() ? std::string() : R"(, "hold": ")" + path + '"';
        };
        service = std::make_unique<ServiceDouble>(
            OwnLoopbackAddress(),
            R"({"http": {"/rec/record.xml": [{"body": )" + JsonQuoted(text) +
                R"(, "cut": 800, "linger": "/break"}], "/rec/vod/hls/av.m3u8": [{"body": )" +
                JsonQuoted(ReadWholeFile(recording + "/vod/hls/av.m3u8")) + held(playlistHold) +
                R"(}], "/albcmd/vodreport": [{"body": "<ReportResult/>")" + held(reportHold) + "}]}}");
        ASSERT_TRUE(service->Running());
        MakeTickedByTheTest();
        ASSERT_EQ(RV_OK, Play(service->AlbAddress() + "rec/record.xml"));
        // The reader asks for its playlist once the head has chosen it.
        ASSERT_TRUE(PumpMainUntil([&] {
            for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
                if (event.text.find("/rec/vod/hls/av.m3u8") != std::string::npos) {
                    return true;
                }
            }
            return false;
        }));
    }
    // Breaks the record XML's connection and waits until the player has seen it.
    void Break()
    {
        LogCapture log;
        Release("break");
        ASSERT_TRUE(PumpMainUntil([&] { return log.Count("m_httprequest_xml rv=") > 0; }));
    }

    CTimerWrapper tick;
};

TEST_F(BreakingRecordXmlTest, BeforeThePlaylistNothingPlaysNorIsReportedAfterTheFailure)
{
    Open("/never", "/answer");
    // A report under way and one waiting for it when the XML breaks.
    player->OnTimer(&tick);
    EXPECT_NE(std::string::npos, NextReport().find("&type=1&"));
    player->OnTimer(&tick);
    Break();
    EXPECT_EQ((std::vector<int>{8}), sink.inits);

    Release("answer");
    for (const std::string& request : RequestsWithin(std::chrono::milliseconds(1000))) {
        EXPECT_EQ(std::string::npos, request.find(".ts")) << request;
        EXPECT_EQ(std::string::npos, request.find("vodreport")) << request;
    }
    EXPECT_EQ((std::vector<int>{8}), sink.inits);
}

TEST_F(BreakingRecordXmlTest, OncePlayingThePlaybackGoesOnWithoutTheRestOfIt)
{
    Open("", "");
    ASSERT_TRUE(AwaitInit());
    EXPECT_EQ((std::vector<int>{0}), sink.inits);
    Break();
    // The opening succeeded: no failure follows, and the playback still
    // answers and reports.
    EXPECT_EQ(RV_OK, player->Pause());
    player->OnTimer(&tick);
    EXPECT_NE(std::string::npos, NextReport().find("&type=1&"));
    EXPECT_EQ((std::vector<int>{0}), sink.inits);
}

// Pictures and events follow the sound at a finer step than the service
// hears of the playback: a report every tenth of a second.
TEST_F(OfflinePlayTest, PeriodicReportsGoAtTheirOwnStepNotThePicturesStep)
{
    Serve("single", {"rec"}, "");
    OfflinePlayPeriods periods = ShortPeriods();
    periods.keepAlive = periods.report = CTimeValueWrapper(3600L);
    Make(cache.Path(), periods);
    ASSERT_EQ(RV_OK, Play(nginx->Url("/rec/record.xml")));
    ASSERT_TRUE(AwaitInit());
    ASSERT_FALSE(NextReport().empty());
    const auto window = std::chrono::milliseconds(2000);
    const auto from = std::chrono::steady_clock::now();
    std::vector<std::string> reports;
    for (const std::string& request : RequestsWithin(window)) {
        if (request.find(" /albcmd/vodreport?") != std::string::npos) {
            reports.push_back(request);
        }
    }
    const auto ticks = (std::chrono::steady_clock::now() - from) / std::chrono::milliseconds(100);
    EXPECT_GE(reports.size(), 1u);
    EXPECT_LE(reports.size(), static_cast<size_t>(ticks) + 1) << "reports in " << window.count() << " ms";
}

// The reader hands the recording over a second ahead of the sound heard:
// the service hears of the place the application is told it hears.
TEST_F(OfflinePlayTest, ReportsSayThePlaceHeard)
{
    Serve("single", {"rec"}, "");
    Make();
    ASSERT_EQ(RV_OK, Play(nginx->Url("/rec/record.xml")));
    ASSERT_TRUE(AwaitInit());
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.AudioTimes().empty() && sink.AudioTimes().back() >= 2000; }));
    ASSERT_EQ(RV_OK, player->Stop());
    const DWORD said = sink.AudioTimes().back();
    std::string last;
    while (last.find("&type=2") == std::string::npos) {
        last = NextReport();
        ASSERT_FALSE(last.empty());
    }
    const size_t at = last.find(",pos%3d");
    ASSERT_NE(std::string::npos, at) << last;
    const long position = std::stol(last.substr(at + 7));
    EXPECT_NEAR(said, position, 100) << last;
}

TEST_F(OfflinePlayTest, RecordXmlChoosesTheFlvReader)
{
    const struct {
        const char* attributes;
        BOOL forceFlv;
        const char* request;
    } kCases[] = {
        {R"(continue="false" hls="vod/hls/av.m3u8")", FALSE, "200 /a/main.flv"},
        {R"(hls="vod/hls/av.m3u8")", TRUE, "200 /b/main.flv"},
        // A playlist of an element below the root does not count.
        {"", FALSE, "200 /c/main.flv"},
    };
    Serve("single", {"a", "b", "c"}, "");
    for (const auto& test : kCases) {
        const std::string folder = std::string(test.request).substr(5, 1);
        AddRootAttributes(served / ("www/" + folder + "/record.xml"), test.attributes);
    }
    const std::string c = served / "www/c/record.xml";
    std::string xml = ReadWholeFile(c);
    xml.insert(xml.find('>', xml.find("<conf ")) + 1, R"(<module name="x"><page hls="vod/hls/av.m3u8"/></module>)");
    WriteWholeFile(c, xml);
    Make();
    for (const auto& test : kCases) {
        SCOPED_TRACE(test.attributes);
        const std::string folder = std::string(test.request).substr(5, 1);
        ASSERT_EQ(RV_OK, Play(nginx->Url("/" + folder + "/record.xml"), test.forceFlv));
        EXPECT_TRUE(AwaitRequest(test.request, CaseWait(std::size(kCases))));
        EXPECT_EQ(0u, nginx->Count("404 /" + folder + "/vod/hls/av.m3u8", 0));
    }
}

TEST_F(OfflinePlayTest, CacheKeepsTheMostRecentRecordings)
{
    Serve("single", {"a", "b", "c"}, "");
    Make();
    for (const char* folder : {"a", "b", "c"}) {
        ASSERT_EQ(RV_OK, Play(nginx->Url(std::string("/") + folder + "/record.xml"), FALSE, std::string(), 2));
        ASSERT_TRUE(AwaitRequest(std::string("200 /") + folder + "/record.xml"));
    }
    EXPECT_FALSE(fs::exists(cache / "a"));
    EXPECT_TRUE(fs::exists(cache / "b"));
    EXPECT_TRUE(fs::exists(cache / "c"));
    const std::string list = ReadWholeFile(cache / "cache_list");
    EXPECT_EQ(2, std::count(list.begin(), list.end(), '\n')) << list;
}

TEST_F(OfflinePlayTest, FailedFetchMovesToTheNextCdnAndReportsOnceWhenAllFail)
{
    Serve("hls", {"vod/rec1"}, kHls);
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
    const std::string cdns = R"([{"cdn": ")" + closed + R"("}, {"cdn": 5}, {"cdn": ")" + nginx->Url("/") + R"("}])";
    Make();
    ASSERT_EQ(RV_OK, Play(closed + "vod/rec1/record.xml", FALSE, cdns));
    ASSERT_TRUE(AwaitInit());
    EXPECT_EQ(0, sink.inits[0]);
    EXPECT_TRUE(AwaitRequest("200 /vod/rec1/vod/hls/av.m3u8"));
    ASSERT_EQ(RV_OK, player->Stop());

    // One address only: the failure is reported once it was waited out, and
    // playing it again tries again.
    ShortPatience patience;
    const std::string missing = closed + "other/record.xml";
    for (size_t attempt = 2; attempt <= 3; ++attempt) {
        ASSERT_EQ(RV_OK, Play(missing));
        ASSERT_TRUE(AwaitInit(attempt));
        EXPECT_EQ(8, sink.inits.back());
    }
}

// The server is out of reach for the first two seconds of an opening: the
// record index is asked for again at the pace until it comes, and the
// recording opens.
TEST_F(OfflinePlayTest, AServerOutOfReachForTwoSecondsAtTheStartIsWaitedOut)
{
    const std::string www = served / "www/rec";
    fs::create_directories(www);
    fs::copy(CachedRecording("hls"), www, fs::copy_options::recursive);
    AddRootAttributes(www + "/record.xml", kHls);
    const std::string host = OwnLoopbackAddress();
    const unsigned short port = FreeLoopbackPort();
    Make();
    ASSERT_EQ(RV_OK, Play("http://" + host + ":" + std::to_string(port) + "/rec/record.xml"));
    PumpMainUntil([] { return false; }, std::chrono::seconds(2));
    EXPECT_TRUE(sink.inits.empty());
    ServiceDouble back(host, "{\"files\": " + JsonQuoted(served / "www") + "}", port);
    ASSERT_TRUE(back.Running());
    ASSERT_TRUE(AwaitInit());
    EXPECT_EQ((std::vector<int>{0}), sink.inits);
    EndPlayer();
}

TEST_F(OfflinePlayTest, RefusedOpenings)
{
    Make();
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Play(""));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, player->Play("http://h/r/record.xml", nullptr, FALSE, "", "", 0, FALSE, "",
                                                 FALSE, 1));
    EXPECT_EQ(RV_ERROR_FAILURE, Play("http://h/"));
    EXPECT_EQ(RV_ERROR_FILE_OPEN, Play(cache / "missing/record.xml"));
    EXPECT_EQ(RV_ERROR_FAILURE, player->Pause());
    EXPECT_TRUE(sink.inits.empty());
}

TEST(OfflinePlayText, AddressesHeadersAndCdnLists)
{
    EXPECT_EQ("http://h/x:443/a", HttpFromHttps("https://h:443/x:443/a"));
    EXPECT_EQ("http://h:8443/a", HttpFromHttps("http://h:8443/a"));
    EXPECT_EQ("<conf a=\"1>2\">", RecordXmlHeader("<?xml version=\"1.0\"?><!-- c --><conf a=\"1>2\"><page/>"));
    EXPECT_EQ("", RecordXmlHeader("<?xml version=\"1.0\"?><conf a=\"1"));

    const struct {
        const char* value;
        int rv;
        int length;
    } kPaddings[] = {{"1234,0123456789abcdef0123456789ABCDEF", RV_OK, 1234},
                     {"0,0123456789abcdef0123456789ABCDEF", RV_ERROR_FAILURE, 0},
                     {"1234,", RV_ERROR_FAILURE, 1234},
                     {"1234", RV_ERROR_FAILURE, 0}};
    for (const auto& test : kPaddings) {
        std::string value = test.value;
        int length = 0;
        std::string md5;
        EXPECT_EQ(test.rv, ParsePaddingVideoInfo(value, length, md5)) << test.value;
        EXPECT_EQ(test.length, length) << test.value;
    }
}

}  // namespace
