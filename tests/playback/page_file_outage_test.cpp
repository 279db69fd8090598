// Page and side files that fail for a while (lost connections, server
// errors), on the online and the HLS road: the tries of a file count
// against its event only once the event waits for it, and an event passed
// over asks for its file again when play comes back to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playback/reader/page_file_tries.h"
#include "tests/playback/event_places.h"
#include "tests/playback/late_file_roads.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

class PageFileOutageTest : public ::testing::TestWithParam<LateFileRoad>, protected LateFileDouble
{
protected:
    static constexpr float kSpeed = 2.0f;

    // Plays the road's recording with these scripted answers.
    void Play(const std::string& pages)
    {
        ServeRecording(road.kind, served / "www", road.folder, pages);
        reader = road.Open(sink, service->AlbAddress(), served / ("www/" + road.Path("record.xml")), folder.Path());
        ASSERT_TRUE(reader);
        ASSERT_EQ(RV_OK, reader->Start(0, TRUE, FALSE));
        reader->Speed(kSpeed);
    }
    void PlayOn()
    {
        const size_t stops = sink.stops.size();
        ASSERT_TRUE(PumpMainUntil([&] { return FarEnough(road, sink, stops); }));
    }
    // The first page's file fails so as often as a file is tried, then is
    // served: its page comes, once.
    void PlayFirstPageFailing(const std::string& failure)
    {
        Play(FailingFirst(road.Path("p1.swf"), CPageFileTries::kTries, failure));
        PlayOn();
        const std::vector<std::string> names = EventNames(EventPlaces(sink), 0, road.played);
        EXPECT_EQ(1, std::count(names.begin(), names.end(), "page 1 0"));
    }
    // Counts the double's requests of each path into `asked` until each
    // of `paths` was asked for at least `times`.
    bool AwaitAsked(const std::vector<std::string>& paths, size_t times)
    {
        return PumpMainUntil([&] {
            for (ServiceDouble::Event event = service->Next(0); !event.event.empty(); event = service->Next(0)) {
                asked[event.text] += event.kind == "page";
            }
            for (const std::string& path : paths) {
                if (asked[path] < times) {
                    return false;
                }
            }
            return true;
        });
    }

    const LateFileRoad& road = GetParam();
    TempFolder served;
    TempFolder folder;
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader;
    std::map<std::string, size_t> asked;
};

// Play stands at its start, so no event waits, while every page and the
// annotation file fail as often as a file is tried ahead of its event;
// once the outage is over play goes on: every page and the annotations
// from the second page on come, once each. A page's file is asked for
// again once its event waits, so the page comes when play reaches it and
// the file is fetched; the events behind it keep their time from then on.
TEST_P(PageFileOutageTest, AnOutageBeforeAnyEventWaitsLosesNoPageNorAnnotation)
{
    const std::string first = road.Path("p1.swf");
    const std::string second = road.Path("p2.png");
    const std::string side = road.Path("anno.xml");
    Play(OutageAnswer(first, "over") + ", " + OutageAnswer(second, "over") + ", " + OutageAnswer(side, "over"));
    ASSERT_EQ(RV_OK, reader->Pause(TRUE));
    ASSERT_TRUE(AwaitAsked({first, second}, CPageFileTries::kTries));
    ASSERT_TRUE(AwaitAsked({side}, CPageFileTries::kTries * road.sideFileRequests));
    ASSERT_TRUE(service->Release("over"));
    ASSERT_EQ(RV_OK, reader->Pause(FALSE));
    PlayOn();

    const std::vector<EventPlace> places = EventPlaces(sink);
    const std::vector<std::string> names = EventNames(places, 0, road.played);
    const std::string secondName = "page 2 " + std::to_string(road.secondPage);
    for (const std::string& name : std::vector<std::string>{"page 1 0", secondName}) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name;
    }
    for (const std::string& name : AnnotationsFrom(road.secondPage)) {
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name;
    }
    ExpectPageCameAndEventsOnTime(sink, secondName, road.secondPage - kPlaceSlackMs, road.played);
}

// The first page's event waits from the start: its file, asked for ahead
// of it once, fails as often as a file is tried, and still comes.
TEST_P(PageFileOutageTest, APageFailingAsOftenAsAFileIsTriedComesWhileItsEventWaits)
{
    PlayFirstPageFailing(kDroppedAnswer);
}

// A server error (503) is such a failed try: the file is there.
TEST_P(PageFileOutageTest, APageAnsweredWithServerErrorsComesWhileItsEventWaits)
{
    PlayFirstPageFailing(kServerErrorAnswer);
}

// The second page's file fails until its event has waited its few periods
// and was passed over; once the file can be had, a seek back to before the
// page brings the page.
TEST_P(PageFileOutageTest, APagePassedOverComesWhenPlaySeeksBackToIt)
{
    Play(OutageAnswer(road.Path("p2.png"), "over"));
    ASSERT_TRUE(PumpMainUntil([&] {
        const std::vector<EventPlace> places = EventPlaces(sink);
        return std::any_of(places.begin(), places.end(),
                           [&](const EventPlace& place) { return place.time > road.secondPage; });
    }));
    ASSERT_TRUE(service->Release("over"));
    const size_t sought = sink.batches.size();
    DWORD reached = 0;
    ASSERT_EQ(RV_OK, reader->Skip(road.secondPage - 1000, reached));
    PlayOn();
    RecordingSink after;
    after.batches.assign(sink.batches.begin() + static_cast<std::ptrdiff_t>(sought), sink.batches.end());
    const std::vector<std::string> names = EventNames(EventPlaces(after), 0, road.played);
    const std::string secondName = "page 2 " + std::to_string(road.secondPage);
    EXPECT_EQ(1, std::count(names.begin(), names.end(), secondName)) << "after the seek";
}

INSTANTIATE_TEST_SUITE_P(Roads, PageFileOutageTest, ::testing::Values(kOnlineRoad, kHlsRoad),
                         [](const ::testing::TestParamInfo<LateFileRoad>& info) { return info.param.name; });

}  // namespace
