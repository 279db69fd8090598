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
#include <memory>
#include <string>
#include <vector>

#include "playback/entry/entry_functions.h"
#include "tests/http/download_fixture.h"
#include "tests/playback/downloaded_recording.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/served_recording_checks.h"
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
    const std::vector<std::string>& names = kDownloadedFiles;
    CopyDownloadedRecording(served / "www");
    const std::string www = served / "www/rec";
    const std::string scenario = DownloadScenario(served / "www", Answers(names, www, "rec"));
    service = std::make_unique<ServiceDouble>("127.0.0.1", scenario);
    ASSERT_TRUE(service->Running());
    fs::create_directories(folder / "dl");
    const std::string index = folder / "dl/record.xml";

    EXPECT_EQ((std::vector<int>{IDownloadSink::DS_STARTED, IDownloadSink::DS_FINISHED}),
              DownloadStatuses(*service, index));
    RequestCount count(*service);
    ExpectKeptWhole(GetParam(), names, www, folder / "dl", count, "rec", DownloadedName);
    const RecordingSink played = PlayedFromTheFolder(index);
    EXPECT_EQ(ChatLines(), ChatLinesOf(played));
    EXPECT_EQ(LastMediaTime(PlayedFromTheFolder(www + "/record.xml")), LastMediaTime(played));
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumedFileRoadsTest, ::testing::Values(kHalfCopy, kFromZero),
                         [](const ::testing::TestParamInfo<ResumeAnswer>& info) { return info.param.name; });

}  // namespace
