// What the online road makes of the files a recording's cache folder holds
// when play starts: an FLV part that cannot be the part its index names is
// fetched again and played, and a part in the folder still brings the side
// files the folder lacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// What a part may hold in the folder instead of the part: its bytes as
// served, made into something else.
struct DamagedPart
{
    const char* name;
    const char* kind;
    const char* part;
    std::string (*damage)(const std::string& served);
    // The recording's length.
    DWORD length;
};

std::ostream& operator<<(std::ostream& out, const DamagedPart& row)
{
    return out << row.name;
}

class OnlineCachedFilesTest : public ::testing::Test, protected LateFileDouble
{
protected:
    // Serves the recording of `kind` (with ChatFile's chat) and copies what
    // it serves into the cache folder; `kept` says which of its files stay
    // there.
    void ServeAndCache(const std::string& kind, bool (*kept)(const fs::path& file))
    {
        ServeRecording(kind, served / "www", "rec", std::string());
        WriteWholeFile(served / "www/rec/chat.xml", ChatFile());
        for (const auto& entry : fs::directory_iterator(served / "www/rec")) {
            if (kept(entry.path())) {
                fs::copy(entry.path(), folder / entry.path().filename().string());
            }
        }
    }
    void Open(const ReaderChoice& choice = ReaderChoice())
    {
        reader = kOnlineRoad.Open(sink, service->AlbAddress(), served / "www/rec/record.xml", folder.Path(), choice);
        ASSERT_TRUE(reader);
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(4.0f);
    }
    // How often the double was asked for the file so far.
    size_t Asked(const std::string& file)
    {
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            asked[event.text] += event.kind == "page";
        }
        return asked["rec/" + file];
    }

    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader;
    std::map<std::string, size_t> asked;
};

class OnlineDamagedPartTest : public OnlineCachedFilesTest, public ::testing::WithParamInterface<DamagedPart>
{
};

// The folder holds every file of the recording, one part damaged: that part
// is fetched again, once, and the recording plays to its stop with every
// picture of it; the part in the folder is then the one served.
TEST_P(OnlineDamagedPartTest, APartThatCannotBeWhatItsIndexNamesIsFetchedAgainAndPlayed)
{
    const DamagedPart& row = GetParam();
    ServeAndCache(row.kind, [](const fs::path&) { return true; });
    const std::string whole = ReadWholeFile(served / (std::string("www/rec/") + row.part));
    WriteWholeFile(folder / row.part, row.damage(whole));
    Open();
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    EXPECT_EQ((std::vector<DWORD>{row.length}), sink.stops);

    // 25 pictures a second, each of them.
    const std::vector<Unit> units = sink.AllUnits();
    const auto pictures = std::count_if(units.begin(), units.end(), [](const Unit& unit) {
        return unit.type == TAG_TYPE_AVC_KEY_FRAME || unit.type == TAG_TYPE_AVC_FRAME;
    });
    EXPECT_EQ(static_cast<std::ptrdiff_t>(25 * row.length / 1000), pictures);
    EXPECT_EQ(1u, Asked(row.part));
    EXPECT_TRUE(whole == ReadWholeFile(folder / row.part));
    EXPECT_TRUE(sink.statuses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damages, OnlineDamagedPartTest,
    ::testing::Values(
        // What a transfer broken after the header leaves.
        DamagedPart{"NineBytes", "segments", "seg0.flv", [](const std::string& flv) { return flv.substr(0, 9); },
                    6000},
        // A server's page of error under the part's name.
        DamagedPart{"NotFlv", "segments", "seg1.flv",
                    [](const std::string&) { return std::string("<html><body>502 Bad Gateway</body></html>"); },
                    6000},
        // Half a part of four key frames: the index places its last one
        // past the half.
        DamagedPart{"CutBeforeItsLastKeyFrame", "long", "seg0.flv",
                    [](const std::string& flv) { return flv.substr(0, flv.size() / 2); }, 18000}),
    [](const ::testing::TestParamInfo<DamagedPart>& info) { return info.param.name; });

// Every part and page of the recording lies in the folder, but not its
// annotation and chat files (a play that ended before they came): both are
// fetched, once each, and every annotation and chat line is shown. Play
// stands at its start until both are merged, so that none is passed.
TEST_F(OnlineCachedFilesTest, APartInTheFolderBringsTheSideFilesTheFolderLacks)
{
    ServeAndCache("segments", [](const fs::path& file) {
        return file.filename() != "anno.xml" && file.filename() != "chat.xml";
    });
    Open(ReaderChoice{false, "record-1"});
    ASSERT_EQ(RV_OK, reader->Pause(TRUE));
    EXPECT_TRUE(PumpMainUntil(
        [&] { return log.Count("records of annotation") > 0 && log.Count("records of chat") > 0; },
        std::chrono::seconds(10)));
    ASSERT_EQ(RV_OK, reader->Pause(FALSE));
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));

    const std::vector<std::string> names = EventNames(EventPlaces(sink), 0, kToTheStop);
    std::vector<std::string> expected = ChatLines();
    const std::vector<std::string> annotations = AnnotationsFrom(0);
    expected.insert(expected.end(), annotations.begin(), annotations.end());
    for (const std::string& name : expected) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name;
    }
    for (const char* file : {"anno.xml", "chat.xml"}) {
        EXPECT_EQ(1u, Asked(file)) << file;
    }
    // The parts came from the folder.
    for (const char* part : {"seg0.flv", "seg1.flv", "seg2.flv"}) {
        EXPECT_EQ(0u, Asked(part)) << part;
    }
}

}  // namespace
