// The recording download end to end: nginx serves a recording made by
// ffmpeg, the service double answers the permission and takes the byte
// reports, and the downloader runs on the main thread as the host drives it.
// Also the folder download's bookkeeping on resume, its failures, and the
// progress byte's table.
#include "playback/download/record_download_imp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "playback/download/download_info_list.h"
#include "playback/download/download_progress.h"
#include "playback/entry/entry_functions.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/downloaded_recording.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/picture_pages.h"
#include "tests/support/short_retry_pace.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;

namespace {

// Never asked: the recording has its own chat file.
constexpr char kClientApi[] = "http://127.0.0.1:1/";

struct SinkCall
{
    std::string id;
    int status = -1;  // -1 for a progress call
    int percent = -1;
};

class RecordingDownloadSink : public IDownloadSink
{
public:
    void OnStatus(const char* id, DownloadStatus status) override { calls.push_back({id, status, -1}); }
    void OnProcess(const char* id, BYTE percent) override { calls.push_back({id, -1, percent}); }
    void OnRecordInfo(const char* /*id*/, CRecordInfo info) override { infos.push_back(info); }

    bool Has(int status) const
    {
        return std::any_of(calls.begin(), calls.end(), [status](const SinkCall& c) { return c.status == status; });
    }
    std::vector<int> Statuses() const
    {
        std::vector<int> out;
        for (const SinkCall& c : calls)
            if (c.status >= 0)
                out.push_back(c.status);
        return out;
    }
    std::vector<int> Percents() const
    {
        std::vector<int> out;
        for (const SinkCall& c : calls)
            if (c.percent >= 0)
                out.push_back(c.percent);
        return out;
    }

    std::vector<SinkCall> calls;
    std::vector<CRecordInfo> infos;
};

// The last progress of a folder download.
struct ProgressSink final : IDFlvDownloadSink
{
    void OnDownloadStatus(BYTE status, LONGLONG bytes) override
    {
        last = status;
        lastBytes = bytes;
    }
    int last = -1;
    LONGLONG lastBytes = -1;
};

// A served copy of the recording (its picture under the name the index
// gives), a download folder, and the library's environment.
class RecordDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CopyServedRecording(served / "www/rec");
        fs::create_directories(saved / "dl");
    }

    void StartNginx(const std::string& lines = std::string())
    {
        nginx = std::make_unique<NginxPeer>(served, lines);
        ASSERT_TRUE(nginx->Running());
    }
    void StartService(const std::string& answers)
    {
        service = std::make_unique<ServiceDouble>(
            "127.0.0.1", R"({"http": {"/albcmd/downloadreport": )" + answers + "}}");
        ASSERT_TRUE(service->Running());
    }
    std::string SaveFile() const { return saved / "dl/record.xml"; }
    std::string Served(const std::string& name) const { return ReadWholeFile(served / ("www/rec/" + name)); }
    std::string Saved(const std::string& name) const { return ReadWholeFile(saved / ("dl/" + name)); }
    bool SavedExists(const std::string& name) const { return fs::exists(saved / ("dl/" + name)); }

    void ExpectEveryFileIdentical() const { ExpectEveryFileAsServed(served / "www/rec", saved / "dl"); }

    ShortRetryPace pace;
    TempFolder served;
    TempFolder saved;
    std::unique_ptr<NginxPeer> nginx;
    std::unique_ptr<ServiceDouble> service;
    RecordingDownloadSink sink;
    // Gone first: the downloads end before the peers and the folders.
    DownloadTestEnvironment environment{0.2};
};

TEST_F(RecordDownloadTest, DownloadsEveryFileWithPermissionAndReports)
{
    StartNginx();
    // The first answer asks to come back later.
    StartService(R"([{"body": "-1"}, {"body": "12345"}])");
    // With a client API address the chat goes by the download id, and the
    // recording's own chat file is fetched.
    IDownloadService* downloader = CreateDownloadService(3, 7, "", service->AlbAddress(), kClientApi);
    ASSERT_NE(downloader, nullptr);
    EXPECT_EQ(CreateDownloadService(3, 7, "", service->AlbAddress(), ""), nullptr);

    // A secure address with the port after its host is fetched as plain http.
    const std::string url = "https://127.0.0.1:" + std::to_string(nginx->Port()) + "/rec/record.xml";
    ASSERT_EQ(downloader->Downlod(url.c_str(), SaveFile().c_str(), "conf/1", &sink), 0);
    EXPECT_EQ(downloader->Downlod(url.c_str(), SaveFile().c_str(), "conf/1", &sink), 10015);

    for (int ask = 0; ask < 2; ++ask) {
        const ServiceDouble::Event asked = service->Await("http");
        EXPECT_NE(asked.text.find("GET /albcmd/downloadreport?siteid=3&servicetype=0&userid=7&downloadtype=1"
                                  "&username=null&type=0&confid=conf%2F1"),
                  std::string::npos)
            << asked.text;
    }
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Has(IDownloadSink::DS_FINISHED); }, kWait));

    EXPECT_EQ(sink.Statuses(), (std::vector<int>{IDownloadSink::DS_STARTED, IDownloadSink::DS_FINISHED}));
    const std::vector<int> percents = sink.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    for (const SinkCall& call : sink.calls)
        EXPECT_EQ(call.id, "conf/1");
    ASSERT_EQ(sink.infos.size(), 1u);
    EXPECT_EQ(sink.infos[0].strStarttime, "2024-03-01 10:00:00");
    EXPECT_EQ(sink.infos[0].strDuration, "6.000");

    ExpectEveryFileIdentical();
    ExpectNothingLeftToResume(saved / "dl");

    const ServiceDouble::Event report = service->Await("http");
    EXPECT_NE(report.text.find("type=2&confid=conf%2F1&downloadbytes="), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("&sessionid=12345"), std::string::npos) << report.text;
    EXPECT_EQ(DestroyDownloadService(downloader), 0);
}

TEST_F(RecordDownloadTest, RefusedPermissionFetchesNothing)
{
    StartNginx();
    StartService(R"([{"body": "0"}])");
    IDownloadService* downloader = CreateDownloadService(3, 7, "Ann", service->AlbAddress() + "/", "");
    ASSERT_EQ(downloader->Downlod(nginx->Url("/rec/record.xml").c_str(), SaveFile().c_str(), "c1", &sink), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Has(IDownloadSink::DS_REFUSED); }, kWait));
    EXPECT_TRUE(nginx->Requests(0).empty());
}

// A service that answers "-1" (busy) for good is asked a few more times,
// spaced out, and the download fails without fetching anything.
TEST_F(RecordDownloadTest, AServiceThatStaysBusyFailsTheDownloadAfterAFewAsks)
{
    StartNginx();
    StartService(R"([{"body": "-1"}])");
    IDownloadService* downloader = CreateDownloadService(3, 7, "Ann", service->AlbAddress(), "");
    ASSERT_EQ(downloader->Downlod(nginx->Url("/rec/record.xml").c_str(), SaveFile().c_str(), "c1", &sink), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Has(IDownloadSink::DS_FAILED); }, kWait));
    EXPECT_EQ(sink.Statuses(), std::vector<int>{IDownloadSink::DS_FAILED});
    std::vector<std::chrono::steady_clock::time_point> asks;
    for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0))
        if (event.kind == "http")
            asks.push_back(event.when);
    EXPECT_EQ(asks.size(), static_cast<size_t>(CRetryPace::kTries));
    ExpectPacedOut(asks);
    EXPECT_TRUE(nginx->Requests(0).empty());
}

TEST_F(RecordDownloadTest, StoppedDownloadResumesFromItsBookkeeping)
{
    // Slow media, so that the download is caught half-way.
    StartNginx("        location ~ \\.flv$ { limit_rate 40k; }\n");
    IDownloadService* downloader = CreateDownloadService(3, 7, "Ann", "", kClientApi);
    const std::string url = nginx->Url("/rec/record.xml");
    ASSERT_EQ(downloader->Downlod(url.c_str(), SaveFile().c_str(), "c1", &sink), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return SavedExists("main.flv") && fs::file_size(saved / "dl/main.flv") > 0; },
                              kWait));
    EXPECT_EQ(DestroyDownloadService(downloader), 0);
    FlushMainThreadDeletes();

    std::list<std::string> left;
    ASSERT_TRUE(DecodeDownloadInfoList(Saved(".downloadinfo.lst"), left));
    // Every media file not yet whole is listed; the smaller one may have
    // finished already on a busy machine.
    for (const char* name : {"main.flv", "sub.flv"}) {
        const fs::path local = saved / ("dl/" + std::string(name));
        const bool whole = fs::exists(local) && fs::file_size(local) == Served(name).size();
        if (!whole) {
            EXPECT_NE(std::find(left.begin(), left.end(), name), left.end()) << name;
        }
    }
    const auto held = fs::file_size(saved / "dl/main.flv");
    ASSERT_LT(held, Served("main.flv").size());

    // The index lies in the folder: the next download goes on from there.
    downloader = CreateDownloadService(3, 7, "Ann", "", kClientApi);
    ASSERT_EQ(downloader->Downlod(url.c_str(), SaveFile().c_str(), "c1", &sink), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Has(IDownloadSink::DS_FINISHED); }, kWait));
    ExpectEveryFileIdentical();
    EXPECT_FALSE(SavedExists(".downloadinfo.lst"));
    const std::string resumed = "GET /rec/main.flv HTTP/1.1 bytes=" + std::to_string(held) + "-";
    EXPECT_TRUE(WaitFor([&] { return nginx->RangeLog(0).find(resumed) != std::string::npos; }, kWait));
}

TEST_F(RecordDownloadTest, UnusableTextsAndUnknownHandleAreRefused)
{
    StartNginx();
    const std::string url = nginx->Url("/rec/record.xml");
    CRecordDownloadImp stranger("", 1, 2, "", FALSE, 0, FALSE, FALSE);
    // Refused at the call: the sink hears nothing, and the service stays free.
    const struct {
        std::string url;
        std::string save;
    } kRefused[] = {
        {"", ""},
        {"", SaveFile()},
        {url, ""},
        {"ftp://127.0.0.1/rec/record.xml", SaveFile()},
        {"rec/record.xml", SaveFile()},
        {"http:///rec/record.xml", SaveFile()},
        {url, "record.xml"},
        {url, saved / "dl/"},
    };
    for (const auto& c : kRefused) {
        EXPECT_EQ(stranger.Downlod(c.url.c_str(), c.save.c_str(), "c1", &sink), 10008) << c.url << " " << c.save;
    }
    EXPECT_TRUE(sink.calls.empty());
    ASSERT_EQ(stranger.Downlod(url.c_str(), SaveFile().c_str(), "c1", &sink), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Has(IDownloadSink::DS_FINISHED); }, kWait));
    EXPECT_EQ(DestroyDownloadService(&stranger), 10001);
    ClearOfflinePlayEnv();
    EXPECT_EQ(CreateDownloadService(1, 2, "", "", ""), nullptr);
    EXPECT_EQ(DestroyDownloadService(&stranger), 10015);
}

TEST_F(RecordDownloadTest, AnUnreachableLoadBalancerFailsTheDownloadAndFreesTheService)
{
    StartNginx();
    const std::string closed = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/";
    IDownloadService* downloader = CreateDownloadService(3, 7, "", closed, kClientApi);
    ASSERT_NE(downloader, nullptr);
    const std::string url = nginx->Url("/rec/record.xml");
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_EQ(downloader->Downlod(url.c_str(), SaveFile().c_str(), "c1", &sink), 0) << attempt;
        ASSERT_TRUE(PumpMainUntil([&] { return sink.Statuses().size() == attempt; }, kWait)) << attempt;
        EXPECT_EQ(sink.Statuses().back(), IDownloadSink::DS_FAILED) << attempt;
    }
    EXPECT_TRUE(nginx->Requests(0).empty());
    EXPECT_EQ(DestroyDownloadService(downloader), 0);
}

// A folder download resumed from a list: only names inside the folder are
// fetched, and completing 11.flv leaves the entry 1.flv alone; the names
// refused fail the download and stay listed.
TEST_F(RecordDownloadTest, ResumedListIsCheckedAndMatchedExactly)
{
    // A part is kept only when it begins as FLV.
    for (const char* name : {"1.flv", "11.flv", "notes.txt"})
        WriteWholeFile(served / ("www/rec/" + std::string(name)), "FLV " + std::string(name) + " body");
    StartNginx();
    WriteWholeFile(saved / "dl/.downloadinfo.lst",
                   EncodeDownloadInfoList({"11.flv", "1.flv", "../escape.flv", "/etc/x.txt", "notes.txt"}));
    LogCapture log;
    CSmartPointer<CRemotePlayback> download(new CRemotePlayback);
    ASSERT_EQ(download->Init(nginx->Url("/rec/record.xml"), SaveFile() + ".xml", saved / "dl", TRUE, 1, ""), 0);
    EXPECT_EQ(download->GetStatus(), IRemoteSource::STATUS_FAILED);
    EXPECT_EQ(download->DownloadPercent(), 255);
    ASSERT_TRUE(PumpMainUntil([&] {
        return Saved("1.flv") == "FLV 1.flv body" && Saved("11.flv") == "FLV 11.flv body" &&
               Saved("notes.txt") == "FLV notes.txt body";
    }, kWait));
    EXPECT_EQ(log.Count("can't find the file"), 0u);
    for (const std::string& request : nginx->Requests(0))
        EXPECT_EQ(request.find("escape"), std::string::npos) << request;
    download = nullptr;
    std::list<std::string> left;
    ASSERT_TRUE(DecodeDownloadInfoList(Saved(".downloadinfo.lst"), left));
    EXPECT_EQ(left, (std::list<std::string>{"../escape.flv", "/etc/x.txt"}));
}

TEST_F(RecordDownloadTest, MissingMediaFileFailsTheDownload)
{
    fs::remove(served / "www/rec/sub.flv");
    StartNginx();
    ProgressSink progress;
    ASSERT_EQ(DownloadFlv(nginx->Url("/rec/record.xml"), SaveFile() + ".xml", saved / "dl", FALSE, &progress, 1, ""),
              0);
    EXPECT_EQ(DownloadFlv(nginx->Url("/rec/record.xml"), SaveFile() + ".xml", saved / "dl", FALSE, &progress, 1, ""),
              10015);
    ASSERT_TRUE(PumpMainUntil([&] { return progress.last == 255; }, kWait));
    EXPECT_EQ(DestroyDownloadFlv(), 0);
    FlushMainThreadDeletes();
    // The failed file stays listed for the next try.
    std::list<std::string> left;
    ASSERT_TRUE(DecodeDownloadInfoList(Saved(".downloadinfo.lst"), left));
    EXPECT_NE(std::find(left.begin(), left.end(), "sub.flv"), left.end());
}

// Pages kept as pictures in folders, one level down and three: each lands
// in the download folder under its name (a picture under its stored name).
TEST_F(RecordDownloadTest, PicturesNamedWithFoldersLandUnderTheirNames)
{
    const DWORD pages = AddPicturePages(served / "www/rec");
    StartNginx();
    ProgressSink progress;
    // Pages by their pictures.
    ASSERT_EQ(DownloadFlv(nginx->Url("/rec/record.xml"), SaveFile() + ".xml", saved / "dl", FALSE, &progress, 2, ""),
              0);
    ASSERT_TRUE(PumpMainUntil([&] { return progress.last == 100; }, kWait));
    for (DWORD page = 1; page <= pages; ++page) {
        EXPECT_EQ(PictureBytes(page), Saved(PictureName(page) + ".1")) << PictureName(page);
    }
    EXPECT_EQ(DestroyDownloadFlv(), 0);
}

TEST_F(RecordDownloadTest, IndexThatCannotBeFetchedFails)
{
    StartNginx();
    ProgressSink progress;
    ASSERT_EQ(DownloadFlv(nginx->Url("/rec/none.xml"), SaveFile() + ".xml", saved / "dl", FALSE, &progress, 1, ""),
              0);
    ASSERT_TRUE(PumpMainUntil([&] { return progress.last == 255; }, kWait));
    EXPECT_EQ(progress.lastBytes, 0);
    CVodRecordInfo info;
    EXPECT_EQ(GetRecordInfo(info), 10001);
}

TEST_F(RecordDownloadTest, RedirectingIndexLeadsToTheRealOne)
{
    fs::create_directories(served / "www/rec/full");
    for (const char* name : kServedFiles)
        fs::rename(served / ("www/rec/" + std::string(name)), served / ("www/rec/full/" + std::string(name)));
    WriteWholeFile(served / "www/rec/short.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><conf normal=\"full/record.xml\"></conf>");
    StartNginx();
    ProgressSink progress;
    ASSERT_EQ(DownloadFlv(nginx->Url("/rec/short.xml"), SaveFile(), saved / "dl", FALSE, &progress, 1, "c1"), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return progress.last == 100; }, kWait));
    EXPECT_EQ(Saved("record.xml"), ReadWholeFile(served / "www/rec/full/record.xml"));
    EXPECT_EQ(Saved("main.flv"), ReadWholeFile(served / "www/rec/full/main.flv"));
    EXPECT_EQ(Saved("p2.png.1"), ReadWholeFile(served / "www/rec/full/p2.png"));
    for (const char* left : {"record.xml.tmp", ".download.path", ".downloadinfo.lst"})
        EXPECT_FALSE(SavedExists(left)) << left;
}

// The host may free its sink once the download is destroyed: with reports
// due at every heartbeat, one would reach the freed sink before the delete.
TEST_F(RecordDownloadTest, DestroyedDownloadReportsNoMore)
{
    CRecordDownload::SetReportPeriod(CTimeValueWrapper(0L, 1));
    auto* progress = new ProgressSink;
    // Nothing listens there: the download goes on failing to start.
    ASSERT_EQ(DownloadFlv("http://127.0.0.1:1/r.xml", SaveFile(), saved / "dl", FALSE, progress, 1, ""), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return progress->last != -1; }, kWait));
    EXPECT_EQ(DestroyDownloadFlv(), 0);
    delete progress;
    FlushMainThreadDeletes();
}

TEST_F(RecordDownloadTest, StopFromAnotherThreadEndsTheDownloadOnItsOwn)
{
    CRecordDownloadImp downloader("", 1, 2, "", FALSE, 0, FALSE, FALSE);
    // Nothing listens there: the forced index request keeps trying.
    ASSERT_EQ(downloader.Downlod("http://127.0.0.1:1/r.xml", SaveFile().c_str(), "c1", &sink), 0);
    std::thread([&] { downloader.Stop(); }).join();
    // The folder download goes once the owner thread runs.
    ASSERT_TRUE(PumpMainUntil([&] {
        const bool gone = DownloadFlv("", SaveFile(), saved / "dl", FALSE, nullptr, 1, "") == 0;
        if (gone)
            DestroyDownloadFlv();
        return gone;
    }, kWait));
    EXPECT_TRUE(sink.calls.empty());
}

TEST(DownloadProgressTest, MediaWeighsMostAndSideFilesHoldItBelowTheBand)
{
    struct Case
    {
        WORD numMax;
        size_t flvQueued;
        size_t dataQueued;
        int mainPercent;
        int expected;
    };
    const Case cases[] = {
        {4, 1, 12, -1, 71},  // p = 75, four side triples
        {1, 0, 60, 45, 30},  // 45 - 20 raised to the 30 band
        {2, 0, 0, -1, 99},   // all media started, still running
        {2, 0, 9, -1, 96},
        {2, 0, 60, -1, 90},
        {1, 0, 0, 100, 99},
        {3, 3, 0, -1, 0},
        {1, 0, 3, -1, 98},   // main done, one side triple left
        {1, 0, 0, -1, 99},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunningDownloadPercent(c.numMax, c.flvQueued, c.dataQueued, c.mainPercent), c.expected)
            << c.numMax << " " << c.flvQueued << " " << c.dataQueued << " " << c.mainPercent;
}

}  // namespace
