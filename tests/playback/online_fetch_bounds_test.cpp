// Every fetch of the online road ends: a file the server keeps refusing is
// asked for a few more times, further and further apart, and then given up;
// a file that came whole but cannot be kept, and a name the cache folder
// cannot take, are given up at once. Each is said once to the sink with its
// code; play ends where nothing can play without the file, and goes on
// without a page or a side file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/retry_pace.h"
#include "playback/reader/page_file_tries.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/picture_pages.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/short_patience.h"
#include "tests/support/short_retry_pace.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kLength = 6000;

class OnlineFetchTest : public ::testing::Test, protected LateFileDouble
{
protected:
    // Serves the "segments" recording with these scripted answers.
    void Serve(const std::string& pages) { ServeRecording("segments", served / "www", "rec", pages); }
    // A reader on it that fetches its record index (else the index is in
    // the folder, as the player leaves it); play starts at 4x once it opened.
    void Open(bool fetchIndex, const ReaderChoice& choice = ReaderChoice())
    {
        const std::string index = served / "www/rec/record.xml";
        if (!fetchIndex) {
            reader = kOnlineRoad.Open(sink, service->AlbAddress(), index, folder.Path(), choice);
        } else {
            reader.reset(CreateOnlineVodReader(&sink, service->AlbAddress() + "rec/record.xml", folder.Path(), FALSE,
                                               TRUE, std::string(), FALSE));
            ASSERT_TRUE(reader);
            reader->Init(0, FALSE, TRUE);
            ASSERT_TRUE(PumpMainUntil([&] { return !sink.init.empty(); }));
        }
        ASSERT_TRUE(reader);
        if (sink.init[0][0] == RV_OK) {
            ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
            reader->Speed(4.0f);
        }
    }
    // When the double was asked for each file (below rec/) so far.
    const std::vector<std::chrono::steady_clock::time_point>& Asked(const std::string& file)
    {
        for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
            if (event.kind == "page") {
                asked[event.text].push_back(event.when);
            }
        }
        return asked["rec/" + file];
    }
    std::vector<std::string> Events() const { return EventNames(EventPlaces(sink), 0, kToTheStop); }

    ShortRetryPace pace;
    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> asked;
};

// What a file of the recording does, and what comes of it.
struct FailingFile
{
    const char* name;
    // Below rec/.
    const char* file;
    // The double's answers to it; none: a folder under its name in the
    // cache folder, so that it comes whole and cannot be kept.
    const char* answers;
    // The fault said; 0: none.
    int code;
    size_t fewestAsked;
    size_t mostAsked;
    // Nothing plays (the index), play ends at its start (the part it waits
    // for), or plays on without the file.
    enum { kOpenFails, kEndsAtOnce, kPlaysOn } outcome;
};

std::ostream& operator<<(std::ostream& out, const FailingFile& row)
{
    return out << row.name;
}

class OnlineFailingFileTest : public OnlineFetchTest, public ::testing::WithParamInterface<FailingFile>
{
};

TEST_P(OnlineFailingFileTest, AFileIsAskedAgainAtItsPaceAndGivenUpAndSaidOnceWhenItKeepsFailing)
{
    const FailingFile& row = GetParam();
    const bool refused = row.answers != nullptr;
    Serve(refused ? JsonQuoted("rec/" + std::string(row.file)) + ": " + row.answers : std::string());
    if (!refused) {
        fs::create_directories(folder / row.file);
    }
    const bool index = std::string(row.file) == "record.xml";
    Open(index);
    if (row.outcome == FailingFile::kOpenFails) {
        EXPECT_EQ(row.code, sink.init[0][0]);
    } else {
        ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
        EXPECT_EQ(1u, sink.stops.size());
        EXPECT_EQ(row.outcome == FailingFile::kEndsAtOnce ? 0u : kLength, sink.stops[0]);
    }
    EXPECT_EQ(row.code != 0 ? std::vector<int>{row.code} : std::vector<int>(), sink.statuses);

    const std::vector<std::chrono::steady_clock::time_point> times = Asked(row.file);
    EXPECT_LE(row.fewestAsked, times.size());
    EXPECT_GE(row.mostAsked, times.size());
    const bool part = fs::path(row.file).extension() == ".flv";
    if (refused && (index || part)) {
        ExpectPacedOut(times);
    }
    // Nothing more is asked for it.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(times.size(), Asked(row.file).size());
}

constexpr char kServerError[] = R"([{"status": 500}])";
constexpr int kStatus = RV_ERROR_NETWORK_UNKNOWN_STATUS;
constexpr size_t kTries = CRetryPace::kTries;
constexpr size_t kPageTries = CPageFileTries::kTries;

INSTANTIATE_TEST_SUITE_P(
    Files, OnlineFailingFileTest,
    ::testing::Values(
        FailingFile{"IndexAnswered500", "record.xml", kServerError, kStatus, kTries, kTries, FailingFile::kOpenFails},
        FailingFile{"PartAnswered500", "seg0.flv", kServerError, kStatus, kTries, kTries, FailingFile::kEndsAtOnce},
        // A server's page of error, with a 200, is no part.
        FailingFile{"PartAnsweredWithAPage", "seg0.flv", R"([{"body": "<html><body>502 Bad Gateway</body></html>"}])",
                    RV_ERROR_FAILURE, kTries, kTries, FailingFile::kEndsAtOnce},
        // A Wi-Fi portal's page, with a 200, is no index, no page and no
        // side file either.
        FailingFile{"IndexAnsweredWithAPortalsPage", "record.xml", R"([{"portal": true}])", RV_ERROR_FAILURE, kTries,
                    kTries, FailingFile::kOpenFails},
        FailingFile{"PageAnsweredWithAPortalsPage", "p2.png", R"([{"portal": true}])", RV_ERROR_FAILURE, kPageTries,
                    2 * kPageTries, FailingFile::kPlaysOn},
        FailingFile{"SideFileAnsweredWithAPortalsPage", "anno.xml", R"([{"portal": true}])", RV_ERROR_FAILURE,
                    kPageTries, kPageTries + 2, FailingFile::kPlaysOn},
        // A passing refusal costs nothing.
        FailingFile{"PartAnswered503Twice", "seg0.flv", R"([{"status": 503}, {"status": 503}, {"file": true}])", 0,
                    3, 3, FailingFile::kPlaysOn},
        // Three times ahead of its event, and at most three more as it waits.
        FailingFile{"PageAnswered500", "p2.png", kServerError, kStatus, kPageTries, 2 * kPageTries,
                    FailingFile::kPlaysOn},
        // Three times ahead of play, and once more at each page.
        FailingFile{"SideFileAnswered500", "anno.xml", kServerError, kStatus, kPageTries, kPageTries + 2,
                    FailingFile::kPlaysOn},
        FailingFile{"IndexNotKept", "record.xml", nullptr, RV_ERROR_FILE_OPEN, 1, 1, FailingFile::kOpenFails},
        FailingFile{"PartNotKept", "seg0.flv", nullptr, RV_ERROR_FILE_OPEN, 1, 1, FailingFile::kEndsAtOnce},
        // Ahead of its event, and once more as its event waits.
        FailingFile{"PageNotKept", "p2.png", nullptr, RV_ERROR_FILE_OPEN, 1, 2, FailingFile::kPlaysOn}),
    [](const ::testing::TestParamInfo<FailingFile>& info) { return info.param.name; });

// A file whose server stalls mid-body or cuts its body short of its length.
struct StallingFile
{
    const char* name;
    const char* file;
    const char* answers;
    // Play ends with a code within the patience (the index: the open fails
    // with it), or plays whole.
    bool ends;
};

std::ostream& operator<<(std::ostream& out, const StallingFile& row)
{
    return out << row.name;
}

class OnlineStallTest : public OnlineFetchTest, public ::testing::WithParamInterface<StallingFile>
{
protected:
    ShortPatience patience;
};

TEST_P(OnlineStallTest, AFileThatStallsOrIsCutShortEndsTheSessionWithACodeOrPlaysWholeOnceItComes)
{
    const StallingFile& row = GetParam();
    Serve(JsonQuoted("rec/" + std::string(row.file)) + ": " + row.answers);
    const bool index = std::string(row.file) == "record.xml";
    Open(index);
    ASSERT_FALSE(sink.init.empty());
    if (index && row.ends) {
        EXPECT_NE(RV_OK, sink.init[0][0]);
        return;
    }
    ASSERT_EQ(RV_OK, sink.init[0][0]);
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    EXPECT_EQ(1u, sink.stops.size());
    if (row.ends) {
        EXPECT_GT(kLength, sink.stops[0]);
        EXPECT_EQ(1u, sink.statuses.size());
    } else {
        EXPECT_EQ(kLength, sink.stops[0]);
        EXPECT_TRUE(sink.statuses.empty());
    }
    EXPECT_LE(1u, Asked(row.file).size());
}

#define STALL_FOR_GOOD R"({"served": true, "ignore_range": true, "cut": 100, "linger": "/never"})"

INSTANTIATE_TEST_SUITE_P(
    Files, OnlineStallTest,
    ::testing::Values(StallingFile{"PartStallsForGood", "seg0.flv", "[" STALL_FOR_GOOD "]", true},
                      StallingFile{"PartCutShort", "seg0.flv",
                                   R"([{"served": true, "ignore_range": true, "short": 1000}])", true},
                      StallingFile{"PartStallThatClears", "seg0.flv", "[" STALL_FOR_GOOD R"(, {"served": true}])",
                                   false},
                      StallingFile{"IndexStallsForGood", "record.xml", "[" STALL_FOR_GOOD "]", true}),
    [](const ::testing::TestParamInfo<StallingFile>& info) { return info.param.name; });

#undef STALL_FOR_GOOD

// A page whose name the cache folder cannot take beside the recording's
// other files: named as the folder of the other pages' pictures, or with a
// folder longer than a name may be.
struct UnkeptName
{
    const char* name;
    DWORD page;
    std::string (*rename)();
};

std::ostream& operator<<(std::ostream& out, const UnkeptName& row)
{
    return out << row.name;
}

class OnlinePageNameTest : public OnlineFetchTest, public ::testing::WithParamInterface<UnkeptName>
{
};

// The page is passed over, said once, and asked for once at most; the
// other page comes with its picture.
TEST_P(OnlinePageNameTest, APageWhoseNameCannotBeHadIsPassedOverOnceAndTheOthersCome)
{
    const UnkeptName& row = GetParam();
    Serve(std::string());
    const std::string index = served / "www/rec/record.xml";
    AddPicturePages(served / "www/rec");
    std::string text = ReadWholeFile(index);
    const std::string named = "hls=\"" + PictureName(row.page) + "\"";
    const std::string unkept = row.rename();
    text.replace(text.find(named), named.size(), "hls=\"" + unkept + "\"");
    WriteWholeFile(index, text);
    Open(false, ReaderChoice{true, std::string()});
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.stops.empty(); }));
    EXPECT_EQ(std::vector<DWORD>{kLength}, sink.stops);

    const DWORD other = 3 - row.page;
    std::vector<std::string> pages;
    for (const Unit& unit : sink.AllUnits()) {
        if (unit.type == TAG_TYPE_DATA && unit.dataType == DATA_PAGE) {
            pages.push_back(unit.info);
        }
    }
    EXPECT_EQ(std::vector<std::string>{folder / PictureName(other)}, pages);
    EXPECT_EQ(PictureBytes(other), ReadWholeFile(folder / PictureName(other)));
    EXPECT_EQ(std::vector<int>{RV_ERROR_FILE_OPEN}, sink.statuses);
    EXPECT_GE(1u, Asked(unkept).size());
    // Its folders are tried ahead of its event and once as its event waits.
    EXPECT_GE(2u, log.Count("can't make the folders"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OnlinePageNameTest,
    ::testing::Values(UnkeptName{"TheFolderOfTheOtherPictures", 1, [] { return std::string("hls"); }},
                      UnkeptName{"AFolderLongerThanANameMayBe", 2,
                                 [] { return std::string(300, 'x') + "/7_2.png"; }}),
    [](const ::testing::TestParamInfo<UnkeptName>& info) { return info.param.name; });

}  // namespace
