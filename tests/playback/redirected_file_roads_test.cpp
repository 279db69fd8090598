// A recording whose every file a CDN's front answers with "302" and a
// Location of each form a server writes (a whole address, a path, a
// reference to the folder asked, one climbing out of it): each request is
// followed once to its file, the online road and the HLS road play the
// recording and a download says done with every file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/served_recording_checks.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/short_retry_pace.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A form of the service double's {"moved": FORM} answer.
struct LocationForm
{
    const char* name;
    const char* form;
};

void PrintTo(const LocationForm& form, std::ostream* out)
{
    *out << form.name;
}

const LocationForm kForms[] = {
    {"WholeAddress", "whole"},
    {"Path", "path"},
    {"Relative", "relative"},
    {"Dotted", "dotted"},
};

// The paths (without "/") of the files of `folder` below www.
std::vector<std::string> FilesBelow(const std::string& www, const std::string& folder)
{
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(www + "/" + folder)) {
        if (entry.is_regular_file()) {
            paths.push_back(fs::relative(entry.path(), www).generic_string());
        }
    }
    return paths;
}

class RedirectedFileRoadsTest : public ::testing::TestWithParam<LocationForm>, protected LateFileDouble
{
protected:
    // Every request of each of the paths moves to its file.
    static std::string MovedAnswers(const std::vector<std::string>& paths)
    {
        std::string pages;
        for (const std::string& path : paths) {
            pages += (pages.empty() ? "" : ", ") + JsonQuoted(path) + ": [{\"moved\": \"" + GetParam().form + "\"}]";
        }
        return pages;
    }
    // Where the double serves the file of path once it moved.
    static std::string MovedPath(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        if (std::string(GetParam().form) != "relative" || slash == std::string::npos) {
            return "moved/" + path;
        }
        return path.substr(0, slash + 1) + "moved/" + path.substr(slash + 1);
    }
    // Each request of a path was followed once to its file: as many
    // requests of the moved path, but for one the reader may have had on
    // its way as it stopped. The `asked` paths, which it played, were
    // asked at least once and each request followed.
    void ExpectEachFollowedOnce(const std::vector<std::string>& paths, const std::vector<std::string>& asked,
                                size_t times = 0)
    {
        RequestCount count(*service);
        for (const std::string& path : paths) {
            const size_t requests = count.Of(path);
            const size_t followed = count.Of(MovedPath(path));
            if (requests + followed > 0) {
                std::cout << GetParam().name << " " << path << ": " << requests << " requests, " << followed
                          << " followed\n";
            }
            EXPECT_LE(followed, requests) << path;
            EXPECT_LE(requests, followed + 1) << path;
            if (times != 0) {
                EXPECT_EQ(times, requests) << path;
            }
        }
        for (const std::string& path : asked) {
            EXPECT_LE(1u, count.Of(path)) << path;
            EXPECT_EQ(count.Of(path), count.Of(MovedPath(path))) << path;
        }
    }
    // The road's recording, every file of it moved, played at 4x as far as
    // the road goes; its files' paths.
    std::vector<std::string> PlayMoved(const LateFileRoad& road)
    {
        // The files the double will serve: the recording, p2.png and anno.xml.
        TempFolder listed;
        fs::copy(CachedRecording(road.kind), listed / road.folder, fs::copy_options::recursive);
        WriteWholeFile(listed / road.Path("p2.png"), "");
        WriteWholeFile(listed / road.Path("anno.xml"), "");
        const std::vector<std::string> paths = FilesBelow(listed.Path(), road.folder);
        ServeRecording(road.kind, served / "www", road.folder, MovedAnswers(paths));
        const std::string www = served / ("www/" + std::string(road.folder));
        std::unique_ptr<IDFlvReader> reader =
            road.Open(sink, service->AlbAddress(), www + "/record.xml", folder.Path(), ReaderChoice());
        EXPECT_TRUE(reader);
        if (reader) {
            EXPECT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
            reader->Speed(4.0f);
            EXPECT_TRUE(PumpMainUntil([&] { return FarEnough(road, sink, 0); }))
                << "played to " << LastMediaTime(sink);
        }
        return paths;
    }

    const ShortRetryPace pace;
    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
};

TEST_P(RedirectedFileRoadsTest, TheOnlineRoadFollowsEachFileOnceAndPlaysToTheEnd)
{
    const std::vector<std::string> paths = PlayMoved(kOnlineRoad);
    EXPECT_EQ(LastMediaTime(PlayedFromTheFolder(served / "www/rec/record.xml")), LastMediaTime(sink));
    ExpectEachFollowedOnce(paths, {"rec/seg0.flv", "rec/seg1.flv", "rec/seg2.flv"});
}

TEST_P(RedirectedFileRoadsTest, TheHlsRoadFollowsEachFileOnceAndPlays)
{
    const std::vector<std::string> paths = PlayMoved(kHlsRoad);
    ExpectEachFollowedOnce(paths, {"vod/hls/av.m3u8", "vod/hls/av0.ts", "vod/hls/av1.ts"});
}

// Every file of a download (index, media, side files and pages) is asked
// once, followed once, and whole when the download says done.
TEST_P(RedirectedFileRoadsTest, ADownloadFollowsEachFileOnceAndSaysDoneWhole)
{
    CopyDownloadedRecording(served / "www");
    std::vector<std::string> paths;
    for (const std::string& name : kDownloadedFiles) {
        paths.push_back("rec/" + name);
    }
    service = std::make_unique<ServiceDouble>("127.0.0.1", DownloadScenario(served / "www", MovedAnswers(paths)));
    ASSERT_TRUE(service->Running());
    fs::create_directories(folder / "dl");
    const std::string index = folder / "dl/record.xml";

    EXPECT_EQ((std::vector<int>{IDownloadSink::DS_STARTED, IDownloadSink::DS_FINISHED}),
              DownloadStatuses(*service, index));
    for (const std::string& name : kDownloadedFiles) {
        const std::string kept = ReadWholeFile(folder / ("dl/" + DownloadedName(name)));
        const std::string original = ReadWholeFile(served / ("www/rec/" + name));
        EXPECT_TRUE(kept == original) << name << ": " << kept.size() << " bytes kept for " << original.size();
    }
    ExpectEachFollowedOnce(paths, paths, 1);
    EXPECT_EQ(LastMediaTime(PlayedFromTheFolder(served / "www/rec/record.xml")),
              LastMediaTime(PlayedFromTheFolder(index)));
}

INSTANTIATE_TEST_SUITE_P(Locations, RedirectedFileRoadsTest, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<LocationForm>& info) { return info.param.name; });

}  // namespace
