// The playback reader over local recordings made by ffmpeg: creation and the
// Init handshake, real-time pacing on a clock the test drives, batch and
// extraction delivery, seeks, and the download path with a stand-in
// download object.
#include "playback/reader/sound_lead.h"
#include "playback/sources/local/dflv_reader_imp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "base/reference_control.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/manual_clock.h"
#include "tests/support/pump_main.h"

namespace {

// Keeps everything the reader reports so that tests can check it afterwards. Units from all
// batches are joined into one list, and the batch sizes, kept in the same order, tell where each
// batch begins and ends.
class DFlvRecordingSink : public IDFlvReaderSink
{
public:
    void OnInit(int nResult, WORD wAudioNum, WORD wVideoNum, WORD wWidth, WORD wHeight, DWORD dwTotalTimeStamp,
                const std::list<CDocumentInfo*>* pDocs, FlvSoundType soundType, FlvVideoCodec videoCodec) override
    {
        ++inits;
        result = nResult;
        audioNum = wAudioNum;
        videoNum = wVideoNum;
        width = wWidth;
        height = wHeight;
        total = dwTotalTimeStamp;
        // The document list may be null, which counts as no documents.
        docs = pDocs ? pDocs->size() : 0;
        sound = soundType;
        codec = videoCodec;
    }
    void OnPackage(const std::list<CFlvData>& listData) override
    {
        batches.push_back(listData.size());
        units.insert(units.end(), listData.begin(), listData.end());
    }
    void OnStop(DWORD dwTimeStamp) override
    {
        ++stops;
        stopTime = dwTimeStamp;
        // Compared with the final number of units, this shows whether anything was still delivered
        // after the stop.
        unitsAtStop = units.size();
    }

    // The latest audio or video time handed over.
    DWORD LastMediaTime() const
    {
        DWORD last = 0;
        for (const CFlvData& unit : units) {
            // Data units are skipped because page and event times do not follow the sound and
            // picture that the pacing checks measure.
            if (unit.m_TagType != TAG_TYPE_DATA) {
                last = std::max(last, unit.m_dwTimeStamp);
            }
        }
        return last;
    }

    int inits = 0;
    // Starts at a value other than RV_OK, so a check for success cannot pass before OnInit was
    // called.
    int result = -1;
    WORD audioNum = 0, videoNum = 0, width = 0, height = 0;
    DWORD total = 0;
    size_t docs = 0;
    FlvSoundType sound = FLV_SOUND_PCM;
    FlvVideoCodec codec = FLV_VIDEO_CODEC_H263;
    std::vector<CFlvData> units;
    std::vector<size_t> batches;
    int stops = 0;
    DWORD stopTime = 0;
    size_t unitsAtStop = 0;
};

// Holds the sink and the clock as members of the fixture, so they outlive the readers that tests
// create as locals and that keep using them.
class DFlvReaderTest : public ::testing::Test
{
protected:
    // A local recording read in real time on the manual clock, started.
    std::unique_ptr<CDFlvReaderImp> StartPaced(LocalRecordingFixture& recording)
    {
        std::unique_ptr<CDFlvReaderImp> reader(new CDFlvReaderImp);
        // The clock is set before Start, so delivery is timed by the manual clock from its first
        // unit.
        reader->SetClock(clock.Function());
        EXPECT_EQ(RV_OK, reader->InitPrepare(&sink, recording.IndexPath(), "", FALSE, 0, FALSE, FALSE, "", TRUE, ""));
        EXPECT_EQ(RV_OK, reader->Init(0, TRUE, TRUE));
        EXPECT_EQ(RV_OK, reader->Start(0, FALSE, FALSE));
        return reader;
    }

    DFlvRecordingSink sink;
    ManualClock clock;
};

TEST_F(DFlvReaderTest, LocalRecordingAnswersInitAtOnceAndStartHandsOverItsPages)
{
    LocalRecordingFixture recording("single");
    IDFlvReader* reader = CreateDFlvReader(&sink, recording.IndexPath(), "", FALSE, 0, FALSE, FALSE, "", TRUE, "");
    ASSERT_NE(nullptr, reader);
    // The answer arrives inside the call: the sink is checked next without running the main loop.
    EXPECT_EQ(RV_OK, reader->Init(0, TRUE, TRUE));
    EXPECT_EQ(1, sink.inits);
    EXPECT_EQ(RV_OK, sink.result);
    EXPECT_EQ(1, sink.audioNum);
    EXPECT_EQ(1, sink.videoNum);
    EXPECT_EQ(160, sink.width);
    EXPECT_EQ(120, sink.height);
    EXPECT_EQ(6000u, sink.total);
    EXPECT_EQ(1u, sink.docs);
    EXPECT_EQ(FLV_SOUND_AAC, sink.sound);
    EXPECT_EQ(FLV_VIDEO_CODEC_AVC, sink.codec);

    EXPECT_EQ(RV_OK, reader->Start(0, FALSE, FALSE));
    // Both pages come in one batch at time 0, although the second is shown only at 3000 ms. They
    // are sent ahead as cache entries, so a viewer can load them before they are needed.
    ASSERT_EQ(1u, sink.batches.size());
    ASSERT_EQ(2u, sink.units.size());
    for (const CFlvData& page : sink.units) {
        EXPECT_EQ(0u, page.m_dwTimeStamp);
        ASSERT_NE(nullptr, page.m_pDataInfo);
        EXPECT_EQ(static_cast<DWORD>(DATA_CACHE), page.m_pDataInfo->m_dwType);
    }
    // A reader that is already started refuses another Start.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader->Start(0, FALSE, FALSE));

    std::string xml;
    EXPECT_EQ(RV_OK, reader->QueryDocumentXML(xml, FALSE));
    // A position of 0 means that the text begins with this declaration and goes straight on to the
    // module element.
    EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module")) << xml;
    EXPECT_NE(std::string::npos, xml.find("Deck")) << xml;

    const CDocumentPageInfo* index = nullptr;
    DWORD count = 0;
    EXPECT_EQ(RV_OK, reader->GetPageTimestampIndex(index, count));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("Deck", index[0].szDocName);
    EXPECT_STREQ("Two", index[1].pPageItems->szTitle);
    EXPECT_EQ(3000u, index[1].pPageItems->dwTimeStamp);
    const CDocumentPageInfo* again = nullptr;
    DWORD countAgain = 0;
    reader->GetPageTimestampIndex(again, countAgain);
    // The second query returns the same pointer: the index belongs to the reader, and callers
    // neither free it nor use it after the reader is destroyed.
    EXPECT_EQ(index, again);
    EXPECT_EQ(count, countAgain);
    EXPECT_EQ(RV_OK, DestroyDFlvReader(reader));
}

TEST_F(DFlvReaderTest, PreparationFailuresAreReportedOrRefused)
{
    TempFolder folder;
    // Without an address there is no reader at all. A missing file, in contrast, still gives a
    // reader, which reports its failure through OnInit.
    EXPECT_EQ(nullptr, CreateDFlvReader(&sink, "", "", FALSE, 0, FALSE, FALSE, "", TRUE, ""));

    std::unique_ptr<IDFlvReader> missing(
        CreateDFlvReader(&sink, folder / "record.xml", "", FALSE, 0, FALSE, FALSE, "", TRUE, ""));
    ASSERT_NE(nullptr, missing);
    std::string xml = "untouched";
    // A failed query must leave the caller's string as it was.
    EXPECT_EQ(RV_ERROR_FAILURE, missing->QueryDocumentXML(xml, TRUE));
    EXPECT_EQ("untouched", xml);
    // Init itself returns RV_OK even here; the failure is carried by the result given to the sink.
    // Callers must therefore look at OnInit and not only at the return value.
    EXPECT_EQ(RV_OK, missing->Init(0, TRUE, TRUE));
    EXPECT_EQ(1, sink.inits);
    EXPECT_NE(RV_OK, sink.result);
    EXPECT_EQ(0, sink.audioNum + sink.videoNum + sink.width + sink.height);
    EXPECT_EQ(0u, sink.docs);
    // These two differ from the values the sink starts with, so they show that the failure
    // callback really passed them.
    EXPECT_EQ(FLV_SOUND_MP3, sink.sound);
    EXPECT_EQ(FLV_VIDEO_CODEC_AVC, sink.codec);
}

TEST_F(DFlvReaderTest, RealTimeDeliveryFollowsTheClockAtTheSpeedFactor)
{
    LocalRecordingFixture recording("single");
    std::unique_ptr<CDFlvReaderImp> reader = StartPaced(recording);
    // NaN needs a case of its own, since every ordered comparison with it is false and a plain
    // test for zero or less would let it through.
    for (float refused : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(RV_ERROR_INVALID_ARG, reader->Speed(refused));
    }
    EXPECT_EQ(RV_OK, reader->Speed(2.0f));
    // A second of sound ahead, two of the recording at this speed.
    constexpr DWORD kLead = 2 * kSoundLeadMs;
    // At 499 ms and double speed the recording stands at 998 ms, plus the lead. The upper bound
    // shows that nothing comes early, the lower one that delivery is not far behind.
    clock.AdvanceTo(499);
    EXPECT_LE(sink.LastMediaTime(), kLead + 998u);
    EXPECT_GE(sink.LastMediaTime(), kLead + 960u);
    clock.AdvanceTo(500);
    // One more millisecond makes 1000 ms due, so the unit at that point must have arrived, with at
    // most 23 ms beyond it.
    EXPECT_GE(sink.LastMediaTime(), kLead + 1000u);
    EXPECT_LE(sink.LastMediaTime(), kLead + 1000u + 23u);
    for (size_t size : sink.batches) {
        EXPECT_LE(size, CDFlvReaderImp::kMaxBatch + 1);
    }

    // Paused, the clock runs on but nothing comes; resumed, delivery goes on
    // from the last unit read instead of catching up.
    EXPECT_EQ(RV_OK, reader->Pause(TRUE));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader->Pause(TRUE));
    const size_t before = sink.units.size();
    const DWORD last = sink.LastMediaTime();
    // The clock jumps by 4500 ms during the pause. Running the main loop for a while gives a
    // wrongly active timer the chance to deliver something.
    clock.now = 5000;
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(150));
    EXPECT_EQ(before, sink.units.size());
    EXPECT_EQ(RV_OK, reader->Pause(FALSE));
    // The 40 ms since the resume are worth 80 ms at double speed, and 46 ms are allowed on top.
    // Catching up on the pause would instead add 9000 ms and run past the end of the 6000 ms
    // recording.
    clock.AdvanceTo(5040);
    EXPECT_LE(sink.LastMediaTime(), last + 2 * 40 + 2 * 23);

    // Far enough ahead that everything left is due, so the reader reaches its end.
    clock.now = 20000;
    ASSERT_TRUE(PumpMainUntil([&] { return sink.stops == 1; }));
    EXPECT_EQ(reader->GetState(), CDFlvReaderImp::PS_END);
    // Reaching the end by itself does not count as being stopped: one Stop is still accepted, and
    // only the second is refused.
    EXPECT_EQ(RV_OK, reader->Stop());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader->Stop());
}

TEST_F(DFlvReaderTest, ExtractionHandsEveryUnitOverSinglyInsideStart)
{
    LocalRecordingFixture recording("single");
    // The first TRUE asks for extraction, which hands over the data without waiting for a clock.
    std::unique_ptr<IDFlvReader> reader(
        CreateDFlvReader(&sink, recording.IndexPath(), "", FALSE, 0, TRUE, FALSE, "", TRUE, ""));
    ASSERT_NE(nullptr, reader);
    reader->Init(0, TRUE, TRUE);
    // With ADTS headers, as the source opens by itself.
    EXPECT_EQ(RV_OK, reader->Start(0, TRUE, TRUE));
    // The stop has already been reported when Start returns, so no main loop is run here.
    ASSERT_EQ(1, sink.stops);
    EXPECT_EQ(sink.units.size(), sink.unitsAtStop);

    // A second copy of the recording, read straight from the source, gives the expected units. The
    // reader has to pass on the same number in the same order, without adding, dropping or
    // regrouping any.
    LocalRecordingFixture direct("single");
    ASSERT_EQ(RV_OK, direct.Open(FALSE, TRUE));
    const std::vector<CFlvData> expected = direct.DrainUnits();
    ASSERT_EQ(expected.size(), sink.units.size());
    EXPECT_TRUE(std::all_of(sink.batches.begin(), sink.batches.end(), [](size_t n) { return n == 1; }));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].m_dwTimeStamp, sink.units[i].m_dwTimeStamp) << i;
        EXPECT_EQ(expected[i].m_TagType, sink.units[i].m_TagType) << i;
    }
    // The stop carries the time of the last unit and not the total length of the recording.
    EXPECT_EQ(expected.back().m_dwTimeStamp, sink.stopTime);
}

TEST_F(DFlvReaderTest, VodBatchesSpanTheirWindow)
{
    LocalRecordingFixture recording("single");
    std::unique_ptr<IDFlvReader> reader(
        CreateDFlvReader(&sink, recording.IndexPath(), "", TRUE, 1, FALSE, FALSE, "", TRUE, ""));
    ASSERT_NE(nullptr, reader);
    reader->Init(0, TRUE, TRUE);
    // The first batch is to span the 2 seconds given to Start, and later ones the 1 second given
    // when the reader was created.
    ASSERT_EQ(RV_OK, reader->Start(2, FALSE, FALSE));
    // Whatever Start handed over itself is dropped. Both lists are cleared together, because the
    // batch sizes are used below to walk through the units.
    sink.units.clear();
    sink.batches.clear();
    ASSERT_TRUE(PumpMainUntil([&] { return sink.batches.size() >= 2; }));
    std::vector<std::pair<DWORD, DWORD>> spans;
    size_t from = 0;
    for (size_t size : sink.batches) {
        // Starts from kNone so that any media time replaces it. A batch made only of data units
        // would keep this value, and its span would mean nothing.
        DWORD first = CDFlvReaderImp::kNone;
        DWORD last = 0;
        for (size_t i = from; i < from + size; ++i) {
            if (sink.units[i].m_TagType != TAG_TYPE_DATA) {
                first = std::min(first, sink.units[i].m_dwTimeStamp);
                last = std::max(last, sink.units[i].m_dwTimeStamp);
            }
        }
        spans.emplace_back(first, last);
        // Moves on to the first unit of the next batch; with sizes 5 and 3 the batches cover units
        // 0 to 4 and 5 to 7.
        from += size;
    }
    // The span is slightly more than the 2000 ms asked for, so the unit that crosses the limit
    // still belongs to the batch. The upper bound shows that the batch ends soon after it.
    EXPECT_GT(spans[0].second - spans[0].first, 2000u);
    EXPECT_LE(spans[0].second - spans[0].first, 2100u);
    EXPECT_GT(spans[1].second - spans[1].first, 1000u);
    EXPECT_LE(spans[1].second - spans[1].first, 1100u);
}

TEST_F(DFlvReaderTest, TheEventsOfTheLastMomentComeBeforeTheStop)
{
    struct Mode
    {
        const char* name;
        BOOL vod;
        BOOL onlyGetData;
        // VOD: the first batch's seconds, here the whole recording.
        DWORD startArgument;
    };
    // Behind the last units (5.99 s).
    const DWORD kAt = 6500;
    // The three ways of delivery reach the end of the recording differently, and each must hand
    // over events that lie behind the last sound or picture. For VOD, 10 seconds exceed the 6
    // second recording, so its first batch already reaches the end.
    for (const Mode& mode : {Mode{"real time", FALSE, FALSE, 0}, Mode{"VOD batches", TRUE, FALSE, 10},
                             Mode{"extraction", FALSE, TRUE, 0}}) {
        LocalRecordingFixture recording("single");
        // The events are put into the recording's folder before the reader prepares from it.
        AddLastMomentEvents(recording.folder.Path(), kAt);
        RecordingSink events;
        // Declared after the sink and the recording, so the reader is destroyed before the things
        // it uses.
        CDFlvReaderImp reader;
        // The round before left the clock at 60000; starting again from there would not be a start
        // from zero.
        clock.now = 0;
        reader.SetClock(clock.Function());
        ASSERT_EQ(RV_OK, reader.InitPrepare(&events, recording.IndexPath(), "", mode.vod, 1, mode.onlyGetData, FALSE,
                                            "", TRUE, ""));
        reader.Init(0, TRUE, TRUE);
        ASSERT_EQ(RV_OK, reader.Start(mode.startArgument, FALSE, mode.onlyGetData));
        // Makes everything due in real time, including the events at 6500 ms. Extraction has no
        // need of this jump.
        clock.now = 60000;
        ASSERT_TRUE(PumpMainUntil([&] { return !events.stops.empty(); })) << mode.name;
        EXPECT_EQ(LastMomentEvents(kAt), LastMomentEventsBeforeTheStop(events, kAt)) << mode.name;
    }
}

TEST_F(DFlvReaderTest, GroupSeekReturnsTheFramesUpToTheTarget)
{
    LocalRecordingFixture recording("single");
    std::unique_ptr<CDFlvReaderImp> reader = StartPaced(recording);
    // The seek is made from a pause on purpose: afterwards the reader is playing again without a
    // separate resume.
    reader->Pause(TRUE);
    std::list<CFlvData> group;
    DWORD reached = 0;
    EXPECT_EQ(RV_OK, reader->SkipByGetGroupVideo(2100, reached, group));
    EXPECT_EQ(CDFlvReaderImp::PS_PLAY, reader->GetState());
    // The decoder configuration comes first, because the frames behind it cannot be decoded
    // without it. The frames before the target are included for the same reason: each builds on
    // the ones since the key frame.
    ASSERT_GE(group.size(), 3u);
    EXPECT_EQ(TAG_TYPE_AVC_CONFIG, group.front().m_TagType);
    // The seek stops at the first tag at or after the target, audio or video.
    EXPECT_GE(reached, 2100u);
    EXPECT_LE(reached, 2120u);
    EXPECT_GE(group.back().m_dwTimeStamp, 2080u);
    EXPECT_LE(group.back().m_dwTimeStamp, reached);

    DWORD key = 0;
    DWORD next = 0;
    // Key frames lie 2000 ms apart here, so 3000 falls between the one at 2000 and the one at
    // 4000.
    EXPECT_EQ(RV_OK, reader->QueryTimestamp(3000, key, next));
    EXPECT_EQ(2000u, key);
    EXPECT_EQ(4000u, next);

    // Delivery goes on after the group at the clock's pace, a second of
    // sound ahead.
    sink.units.clear();
    // The clock moves on from where it stands, so only 100 ms of new time become due, besides the
    // lead.
    clock.AdvanceTo(clock.now + 100);
    ASSERT_FALSE(sink.units.empty());
    // The first unit lies behind the frames already returned in the group, so the player does not
    // get those twice.
    EXPECT_GT(sink.units.front().m_dwTimeStamp, 2080u);
    // The bound is the time reached, the sound lead, the 100 ms that passed and 40 ms of
    // tolerance. A reader still pacing from its original start would not fit it.
    EXPECT_LE(sink.LastMediaTime(), reached + kSoundLeadMs + 100u + 40u);
}

// Stands in for the download of a recording into a folder.
class StubRemoteSource : public IRemoteSource, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // Both counting calls are passed to the one counter of the base class, so a pointer held as
    // IRemoteSource and one held as the stub share ownership correctly.
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }
    int Init(const std::string& strXMLURL, const std::string& strSaveXMLFilename, const std::string& strSavePath,
             BOOL bGetIndex, int nParseMode, const std::string& /*strChatID*/) override
    {
        // Nothing is fetched. The arguments are only kept for the test to check, and the test
        // moves the download along by setting the status itself.
        url = strXMLURL;
        file = strSaveXMLFilename;
        folder = strSavePath;
        resumed = bGetIndex;
        parseMode = nParseMode;
        return RV_OK;
    }
    int GetStatus() override { return status; }
    const std::string& GetXMLFile() override { return file; }

    std::string url, file, folder;
    BOOL resumed = FALSE;
    int parseMode = -1;
    // As long as this status stays, the reader keeps waiting and Init gives no answer.
    int status = STATUS_INDEX;
};

// Runs readers against the stub instead of a real download, with a temporary folder as the cache.
// The fixture keeps its own reference to the stub, so a test can inspect and steer it after
// handing it to a reader.
class DFlvReaderDownloadTest : public DFlvReaderTest
{
protected:
    std::unique_ptr<CDFlvReaderImp> MakeReader()
    {
        std::unique_ptr<CDFlvReaderImp> reader(new CDFlvReaderImp);
        // Short delays let the reader notice a changed status within the brief waits of these
        // tests.
        reader->SetPollDelays({0.01, 0.01, 0.01});
        // The lambda reads the member when it is called and not when it is set, so a test may
        // replace the stub at any time before the reader prepares.
        reader->SetRemoteSourceFactory([this] { return CSmartPointer<IRemoteSource>(remote.Get()); });
        return reader;
    }
    int Prepare(CDFlvReaderImp& reader, const std::string& request, BOOL bOnlyGetData = FALSE)
    {
        return reader.InitPrepare(&sink, request, "http://self.example/", FALSE, 0, bOnlyGetData, FALSE,
                                  cache.Path(), TRUE, "");
    }

    TempFolder cache;
    CSmartPointer<StubRemoteSource> remote{new StubRemoteSource};
};

TEST_F(DFlvReaderDownloadTest, CacheNamesFollowTheAddressAndStayInTheCache)
{
    std::unique_ptr<CDFlvReaderImp> reader = MakeReader();
    ASSERT_EQ(RV_OK, Prepare(*reader, "http://server:8080/a/b/index.xml"));
    // Host and port become one folder name with the colon replaced by an underscore, and the path
    // of the address follows below it. Two ports of one host thus have separate folders.
    EXPECT_EQ(cache / "server_8080/a/b/index.xml", remote->file);
    EXPECT_EQ(cache / "server_8080/a/b", remote->folder);
    // The stub makes no folders, so this one was made by the reader while preparing.
    EXPECT_TRUE(std::filesystem::is_directory(remote->folder));
    EXPECT_FALSE(remote->resumed);
    EXPECT_EQ(0, remote->parseMode);

    const std::filesystem::path root(cache.Path());
    const std::string outside = root.filename().string() + "-out";
    // The first request would climb from the server's folder to the cache and then to its parent.
    // The third does the same from one level deeper, and the second mixes in backslashes, which
    // must be treated as separators too.
    const std::vector<std::string> escaping = {"http://server/../../" + outside + "/x", "http://server/a/..\\..\\x",
                                               "http://server/a/../../../" + outside + "/x"};
    for (const std::string& request : escaping) {
        std::unique_ptr<CDFlvReaderImp> refused = MakeReader();
        EXPECT_EQ(RV_ERROR_INVALID_ARG, Prepare(*refused, request)) << request;
    }
    // A refusal after the folder was created would still have written outside the cache, so its
    // absence is checked as well.
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / outside));
}

TEST_F(DFlvReaderDownloadTest, InitWaitsForTheDownloadThenAnswers)
{
    std::unique_ptr<CDFlvReaderImp> reader = MakeReader();
    ASSERT_EQ(RV_OK, Prepare(*reader, "http://server/rec/record.xml"));
    EXPECT_EQ(RV_OK, reader->Init(0, TRUE, TRUE));
    // The source still reports its first status, so several polls may pass without an answer to
    // Init.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(0, sink.inits);

    LocalRecordingFixture recording("single");
    // The files have to be in place before the status changes, because the reader opens them as
    // soon as it sees the download running.
    std::filesystem::copy(recording.folder.Path(), remote->folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // Playing does not wait for the end of the download: this status is enough for the answer.
    remote->status = IRemoteSource::STATUS_DOWNLOADING;
    ASSERT_TRUE(PumpMainUntil([&] { return sink.inits == 1; }));
    EXPECT_EQ(RV_OK, sink.result);
    EXPECT_EQ(CDFlvReaderImp::PS_INIT, reader->GetState());

    // The next reader of the same address plays the folder's copy at once.
    DFlvRecordingSink second;
    std::unique_ptr<CDFlvReaderImp> cached = MakeReader();
    // A new stub has recorded nothing yet and still has its waiting status. That the second reader
    // is ready right after preparing can therefore only come from the files in the folder.
    remote = new StubRemoteSource;
    ASSERT_EQ(RV_OK, cached->InitPrepare(&second, "http://server/rec/record.xml", "http://self.example/", FALSE, 0,
                                         FALSE, FALSE, cache.Path(), TRUE, ""));
    // The source is started all the same and told to resume, although the reader does not wait for
    // it.
    EXPECT_TRUE(remote->resumed);
    EXPECT_EQ(CDFlvReaderImp::PS_INIT, cached->GetState());
    cached->Init(0, TRUE, TRUE);
    EXPECT_EQ(1, second.inits);
    EXPECT_EQ(RV_OK, second.result);
}

TEST_F(DFlvReaderDownloadTest, FailedDownloadIsReportedAtInit)
{
    struct Case
    {
        int status;
        BOOL onlyGetData;
    };
    for (const Case& c : {Case{IRemoteSource::STATUS_FAILED, FALSE}, Case{IRemoteSource::STATUS_WRITE_FAILED, TRUE}}) {
        // Sink and stub are renewed in every round, so the counts start from zero and the status
        // of the previous case is not seen by the next reader.
        sink = DFlvRecordingSink();
        remote = new StubRemoteSource;
        std::unique_ptr<CDFlvReaderImp> reader = MakeReader();
        ASSERT_EQ(RV_OK, Prepare(*reader, "http://server/failing/record.xml", c.onlyGetData));
        remote->status = c.status;
        // The reader may notice the failure during this wait, but it must stay silent until Init
        // has been called.
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(0, sink.inits);
        EXPECT_EQ(RV_OK, reader->Init(0, TRUE, TRUE));
        // The failure is reported inside Init, once, and with the same result for both kinds of
        // failed status, whether for playing or for extraction.
        EXPECT_EQ(1, sink.inits) << c.status;
        EXPECT_EQ(RV_ERROR_FAILURE, sink.result) << c.status;
    }
}

}  // namespace
