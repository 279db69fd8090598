// A recording's files whose first transfer breaks off halfway, their resume
// answered by a CDN edge with what is not the rest of the file held: a 416
// of its half copy ("bytes */<half>") after the whole length was announced,
// or a 206 of the whole file from byte 0. The online road's cache and a
// recording's download keep every such file byte-identical to the server's,
// so play reaches the recording's end with every chat line; each file is
// asked for as often as the answers need, no more.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playback/download/record_download.h"
#include "playback/download/record_download_imp.h"
#include "playback/entry/entry_functions.h"
#include "playback/sources/local/dflv_reader_imp.h"
#include "tests/http/download_fixture.h"
#include "tests/playback/downloaded_recording.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct ResumeAnswer
{
    const char* name;
    // The answers of a file of `size` bytes: the first transfer broken off
    // after half of it, then the resume answered so.
    std::string (*answers)(size_t size);
    // The requests each such file takes.
    size_t requests;
};

void PrintTo(const ResumeAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

const ResumeAnswer kHalfCopy{"HalfCopy",
                             [](size_t size) {
                                 return CutAnswer(size / 2) + ", " + UnsatisfiedAnswer(size / 2) + ", " +
                                        kServedAnswer;
                             },
                             3};
const ResumeAnswer kFromZero{"FromZero", [](size_t size) { return CutAnswer(size / 2) + ", " + kFromZeroAnswer; },
                             2};

// The recording of the index played from its folder by the local reader,
// all at once.
RecordingSink PlayedFromTheFolder(const std::string& index)
{
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader(CreateDFlvReader(&sink, index, "", FALSE, 0, TRUE, FALSE, "", TRUE, ""));
    EXPECT_TRUE(reader);
    if (reader) {
        reader->Init(0, TRUE, TRUE);
        EXPECT_EQ(RV_OK, reader->Start(0, TRUE, TRUE));
    }
    return sink;
}

std::vector<std::string> ChatLinesOf(const RecordingSink& sink)
{
    std::vector<std::string> lines;
    for (const EventPlace& place : EventPlaces(sink)) {
        if (place.name.rfind("chat", 0) == 0) {
            lines.push_back(place.name);
        }
    }
    return lines;
}

// The requests of each path (without "/") the double was asked for.
class RequestCount
{
public:
    explicit RequestCount(ServiceDouble& service) : m_service(service) {}
    size_t Of(const std::string& path)
    {
        for (ServiceDouble::Event event = m_service.Next(0); !event.event.empty(); event = m_service.Next(0)) {
            m_counts[event.text] += event.kind == "page";
        }
        return m_counts[path];
    }

private:
    ServiceDouble& m_service;
    std::map<std::string, size_t> m_counts;
};

// The files of `names` served from `from` (asked for below `folder`) are
// whole in `to`, each under `stored`'s name for it, and were asked for as
// the answers need.
void ExpectKeptWhole(const ResumeAnswer& answer, const std::vector<std::string>& names, const std::string& from,
                     const std::string& to, RequestCount& count, const std::string& folder,
                     std::string (*stored)(const std::string&))
{
    for (const std::string& name : names) {
        const std::string served = ReadWholeFile(from + "/" + name);
        const std::string kept = ReadWholeFile(to + "/" + stored(name));
        EXPECT_TRUE(kept == served) << name << ": " << kept.size() << " bytes kept for " << served.size();
        const std::string path = folder + "/" + name;
        const size_t requests = count.Of(path);
        std::cout << answer.name << " " << path << ": " << requests << " requests\n";
        EXPECT_EQ(answer.requests, requests) << path;
    }
}

std::string SameName(const std::string& name)
{
    return name;
}

class ResumedFileRoadsTest : public ::testing::TestWithParam<ResumeAnswer>, protected LateFileDouble
{
protected:
    // The page list of the double for the path of a file of `size` bytes.
    static std::string Answer(const std::string& path, size_t size)
    {
        return JsonQuoted(path) + ": [" + GetParam().answers(size) + "]";
    }
    // Those of the files of `names` in the folder `files`, their paths
    // below `folder`.
    static std::string Answers(const std::vector<std::string>& names, const std::string& files,
                               const std::string& folder)
    {
        std::string pages;
        for (const std::string& name : names) {
            pages += (pages.empty() ? "" : ", ") + Answer(folder + "/" + name, fs::file_size(files + "/" + name));
        }
        return pages;
    }

    const ShortRetryPace pace;
    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
};

// The online road: the FLV parts and the chat, each broken off and resumed
// so, are kept in the cache whole; play goes to the recording's end.
TEST_P(ResumedFileRoadsTest, TheOnlineRoadKeepsEveryPartWholeAndPlaysToTheEnd)
{
    const LateFileRoad& road = kOnlineRoad;
    const std::vector<std::string> names = {"seg0.flv", "seg1.flv", "seg2.flv", "chat.xml"};
    const std::string pages = Answers({"seg0.flv", "seg1.flv", "seg2.flv"}, CachedRecording(road.kind), road.folder) +
                              ", " + Answer(road.Path("chat.xml"), ChatFile().size());
    ServeRecording(road.kind, served / "www", road.folder, pages);
    const std::string www = served / ("www/" + std::string(road.folder));
    WriteWholeFile(www + "/chat.xml", ChatFile());
    const RecordingSink reference = PlayedFromTheFolder(www + "/record.xml");

    // The chat is fetched only for a player that has the record's id.
    std::unique_ptr<IDFlvReader> reader = road.Open(sink, service->AlbAddress(), www + "/record.xml", folder.Path(),
                                                    ReaderChoice{false, "record-1"});
    ASSERT_TRUE(reader);
    ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
    reader->Speed(4.0f);
    ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, sink, 0); }));

    EXPECT_EQ(ChatLines(), ChatLinesOf(sink));
    EXPECT_EQ(LastMediaTime(reference), LastMediaTime(sink));
    RequestCount count(*service);
    ExpectKeptWhole(GetParam(), names, www, folder.Path(), count, road.folder, SameName);
}

// A recording's download: every file (index, media, side files and pages),
// each broken off and resumed so, is whole in the download folder when the
// download says done, and the folder plays to the recording's end.
TEST_P(ResumedFileRoadsTest, ADownloadKeepsEveryFileWholeAndPlaysToTheEnd)
{
    const std::vector<std::string> names = {"record.xml", "main.flv", "sub.flv", "anno.xml",
                                            "chat.xml",   "p1.swf",   "p2.png"};
    const std::string recording = CachedRecording("sub");
    const std::string www = served / "www/rec";
    fs::create_directories(www);
    for (const std::string& name : names) {
        fs::copy_file(recording + "/" + (name == "p2.png" ? "p2.png.1" : name), www + "/" + name);
    }
    WriteWholeFile(www + "/chat.xml", ChatFile());
    const std::string scenario = "{\"files\": " + JsonQuoted(served / "www") + ", \"pages\": {" +
                                 Answers(names, www, "rec") +
                                 "}, \"http\": {\"/albcmd/downloadreport\": [{\"body\": \"12345\"}]}}";
    service = std::make_unique<ServiceDouble>("127.0.0.1", scenario);
    ASSERT_TRUE(service->Running());
    fs::create_directories(folder / "dl");
    const std::string index = folder / "dl/record.xml";

    struct StatusSink : IDownloadSink
    {
        void OnStatus(const char* /*id*/, DownloadStatus status) override { statuses.push_back(status); }
        void OnProcess(const char* /*id*/, BYTE /*percent*/) override {}
        std::vector<int> statuses;
    } statuses;
    {
        const DownloadTestEnvironment environment(0.2);
        // The recording has its own chat file: the chat service is never asked.
        IDownloadService* downloader =
            CreateDownloadService(3, 7, "", service->AlbAddress(), "http://127.0.0.1:1/");
        ASSERT_NE(nullptr, downloader);
        ASSERT_EQ(RV_OK, downloader->Downlod((service->AlbAddress() + "rec/record.xml").c_str(), index.c_str(),
                                             "c1", &statuses));
        EXPECT_TRUE(PumpMainUntil([&] { return statuses.statuses.size() >= 2; }));
        EXPECT_EQ(RV_OK, DestroyDownloadService(downloader));
    }
    EXPECT_EQ((std::vector<int>{IDownloadSink::DS_STARTED, IDownloadSink::DS_FINISHED}), statuses.statuses);
    RequestCount count(*service);
    ExpectKeptWhole(GetParam(), names, www, folder / "dl", count, "rec", [](const std::string& name) {
        // Pictures are stored apart from their names.
        return name == "p2.png" ? name + ".1" : name;
    });
    const RecordingSink played = PlayedFromTheFolder(index);
    EXPECT_EQ(ChatLines(), ChatLinesOf(played));
    EXPECT_EQ(LastMediaTime(PlayedFromTheFolder(www + "/record.xml")), LastMediaTime(played));
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumedFileRoadsTest, ::testing::Values(kHalfCopy, kFromZero),
                         [](const ::testing::TestParamInfo<ResumeAnswer>& info) { return info.param.name; });

}  // namespace
