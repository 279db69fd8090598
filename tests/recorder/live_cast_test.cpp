#include "recorder/live_cast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "recorder/on_live_cast.h"
#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "tests/recorder/relay_sink.h"
#include "tests/support/bytes.h"

namespace {

// Nothing answers here: the conference query of Init waits, harmless.
constexpr char kNowhere[] = "http://127.0.0.1:9/xmlapi";
constexpr DWORD kStartTime = 5000;

DWORD g_now = 1000000;
DWORD FakeTick()
{
    return g_now;
}

// An AAC-LC 16 kHz mono sequence header.
const std::string kAacHeader = Bytes({0xAF, 0x00, 0x14, 0x08});

std::string Payload(const CFlvData& record)
{
    return record.m_pPackage ? record.m_pPackage->FlattenPackage() : std::string();
}

std::unique_ptr<CRtmpNotify> Notify(const std::string& action, std::vector<CAmfType*> params)
{
    auto notify = std::make_unique<CRtmpNotify>(action, 1);
    for (CAmfType* param : params)
        notify->SetParams(param);
    return notify;
}

class LiveCastTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CLiveCast::Timings timings;
        timings.tick = FakeTick;
        cast.SetTimings(timings);
        ASSERT_EQ(0, cast.Init(1, 1, "2001", 2, 1, "1234567", kNowhere, "idc"));
        ASSERT_EQ(0, cast.Start(kStartTime));
        cast.OnPlay(0);
    }

    void Media(bool audio, const std::string& bytes, DWORD increment)
    {
        CDataPackage data(static_cast<DWORD>(bytes.size()), bytes.data(), 0, static_cast<DWORD>(bytes.size()));
        cast.OnRecvAVData(data, audio ? TRUE : FALSE, increment);
    }

    DeferredDeleteFlush flush;
    RelaySink sink;
    CLiveCast cast{&sink};
};

}  // namespace

TEST(LiveCastSetupTest, UserIdTakesEachByteInDecimalUpToFourteenDigits)
{
    const struct
    {
        const char* selfConfID;
        const char* userID;
    } cases[] = {
        {"1234567", "49505152535455"},
        {"12345678", "49505152535455"},
        {"abc", "979899"},
        {"xyz", "120121122"},
        {"zzzzz", "122122122122"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.userID, CLiveCast::MakeUserID(c.selfConfID)) << c.selfConfID;
}

TEST(LiveCastSetupTest, RefusedInitialisationsStoreNothing)
{
    DeferredDeleteFlush flush;
    RelaySink sink;
    CLiveCast cast(&sink);
    EXPECT_EQ(10015, cast.Start(0));
    EXPECT_EQ(10008, cast.Init(1, 1, "", 2, 1, "1", kNowhere, "idc"));
    EXPECT_EQ(10008, cast.Init(0, 1, "2001", 2, 1, "1", kNowhere, "idc"));
    EXPECT_EQ(10008, cast.Init(1, 1, "2001", 2, 1, "2001", kNowhere, "idc"));
    // The self conference id names a cache folder that is emptied.
    EXPECT_EQ(10008, cast.InitByAlb(1, 1, "2001", 2, 1, "../..", "http://h", "idc", "main", FALSE));
    EXPECT_EQ(10001, cast.InitByAlb(1, 1, "2001", 2, 1, "1", "http://h", "idc", "", FALSE));
    EXPECT_EQ(10015, cast.Start(0));

    EXPECT_EQ(0, cast.Init(1, 1, "2001", 2, 1, "1", kNowhere, "idc"));
    EXPECT_EQ(10015, cast.Init(1, 1, "2002", 2, 1, "1", kNowhere, "idc"));
    EXPECT_EQ(0, cast.Stop());
    EXPECT_EQ(10015, cast.InitByAlb(1, 1, "2002", 2, 1, "1", "http://h", "idc", "main", FALSE));
    EXPECT_EQ(0, cast.Start(0));
    EXPECT_TRUE(sink.statuses.empty());
}

TEST(LiveCastSetupTest, ExportedFunctionsMakeAndDestroyTheRelay)
{
    DeferredDeleteFlush flush;
    RelaySink sink;
    IOnLiveCast* cast = CreateLiveCast(&sink);
    ASSERT_NE(nullptr, cast);
    EXPECT_EQ(0, cast->Init(1, 1, "2001", 2, 1, "1", kNowhere, "idc"));
    EXPECT_EQ(0, DestroyLiveCast(cast));
    EXPECT_EQ(0, DestroyLiveCast(nullptr));
}

TEST_F(LiveCastTest, AacBecomesAdtsFramesAndTheSequenceHeaderNoRecord)
{
    Media(true, kAacHeader, 0);
    EXPECT_TRUE(sink.records.empty());
    const std::string raw(10, '\x5A');
    Media(true, Bytes({0xAF, 0x01}) + raw, 0);
    Media(true, Bytes({0xAF, 0x01}) + raw + raw, 64);

    const auto audio = sink.OfType(TAG_TYPE_AUDIO);
    ASSERT_EQ(2u, audio.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        const std::string adts = Payload(audio[i]);
        ASSERT_GT(adts.size(), 7u);
        EXPECT_EQ(0xFF, static_cast<BYTE>(adts[0]));
        EXPECT_EQ(0xF1, static_cast<BYTE>(adts[1]));
        const size_t length = ((adts[3] & 0x03) << 11) | (static_cast<BYTE>(adts[4]) << 3) |
                              (static_cast<BYTE>(adts[5]) >> 5);
        EXPECT_EQ(adts.size(), length);
        EXPECT_EQ(adts.substr(7), i == 0 ? raw : raw + raw);
        EXPECT_EQ(1, audio[i].m_wStreamID);
    }
    EXPECT_EQ(kStartTime, audio[0].m_dwTimeStamp);
    EXPECT_EQ(kStartTime + 64, audio[1].m_dwTimeStamp);
    EXPECT_EQ(std::vector<size_t>(2, 1), sink.batchSizes);
}

TEST_F(LiveCastTest, AudioOtherThanAacLosesOnlyItsFirstByteForTheLifeOfTheRelay)
{
    Media(true, Bytes({0xB6, 1, 2, 3}), 0);
    cast.Stop();
    ASSERT_EQ(0, cast.Start(kStartTime));
    Media(true, kAacHeader, 20);
    const auto audio = sink.OfType(TAG_TYPE_AUDIO);
    ASSERT_EQ(2u, audio.size());
    EXPECT_EQ(Bytes({1, 2, 3}), Payload(audio[0]));
    EXPECT_EQ(kAacHeader.substr(1), Payload(audio[1]));
}

TEST_F(LiveCastTest, VideoTagTypesAndPayloads)
{
    const struct
    {
        int frame;
        int packet;
        TagType type;
    } cases[] = {
        {0x17, 0, TAG_TYPE_AVC_CONFIG},
        {0x17, 1, TAG_TYPE_AVC_KEY_FRAME},
        {0x27, 1, TAG_TYPE_AVC_FRAME},
    };
    for (const auto& c : cases)
        Media(false, Bytes({c.frame, c.packet, 0, 0, 0, 0x65, 0x66}), 100);
    Media(false, Bytes({0x27, 1, 0}), 100);  // too short to carry a frame
    ASSERT_EQ(3u, sink.records.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cases[i].type, sink.records[i].m_TagType) << i;
        EXPECT_EQ(Bytes({0x65, 0x66}), Payload(sink.records[i]));
    }
}

TEST_F(LiveCastTest, StreamTimesStartAtTheInitTimeAndNeverRunAhead)
{
    Media(false, Bytes({0x17, 0, 0, 0, 0, 1}), 700);  // first of all: the init time
    Media(true, Bytes({0xB6, 1}), 300);               // first audio: its own stream time
    g_now += 1000;
    Media(false, Bytes({0x27, 1, 0, 0, 0, 1}), 11500);  // over 10 s ahead: clamped
    Media(true, Bytes({0xB6, 2}), 100);                 // older than the last: kept
    cast.OnVideoSize(320, 240);

    ASSERT_EQ(5u, sink.records.size());
    EXPECT_EQ(kStartTime, sink.records[0].m_dwTimeStamp);
    EXPECT_EQ(kStartTime + 300, sink.records[1].m_dwTimeStamp);
    EXPECT_EQ(kStartTime + 1000, sink.records[2].m_dwTimeStamp);
    EXPECT_EQ(kStartTime + 400, sink.records[3].m_dwTimeStamp);
    // Events carry the highest media time so far.
    EXPECT_EQ(kStartTime + 1000, sink.records[4].m_dwTimeStamp);
}

TEST_F(LiveCastTest, FloodStopsTheRelayOnlyAfterTheGracePeriod)
{
    const std::string frame = Bytes({0x27, 1, 0, 0, 0, 1});
    // Two full windows of messages inside the grace period: delivered.
    for (int i = 0; i < 1200; ++i)
        Media(false, frame, 0);
    EXPECT_TRUE(sink.stops.empty());
    EXPECT_EQ(1200u, sink.records.size());

    // After it, the window found over starts anew with the message that
    // found it, and the window that then fills up ends the relay.
    g_now += 31000;
    for (int i = 0; i < 600; ++i)
        Media(false, frame, 0);
    EXPECT_TRUE(sink.stops.empty());
    Media(false, frame, 0);
    EXPECT_EQ(std::vector<DWORD>{0}, sink.stops);
    const size_t delivered = sink.records.size();
    Media(false, frame, 0);
    cast.OnAnnotation("<module name=\"x\"/>", 0);
    EXPECT_EQ(delivered, sink.records.size());
    // The video size still comes through.
    cast.OnVideoSize(640, 480);
    const auto sizes = sink.Events(DATA_VIDEO_PARAM);
    ASSERT_EQ(1u, sizes.size());
    const auto* size = static_cast<const CASStartData*>(sizes[0].m_pDataInfo);
    EXPECT_EQ(640u, size->m_dwWidth);
    EXPECT_EQ(15u, size->m_dwFps);
}

TEST_F(LiveCastTest, ScreenShareNotifies)
{
    const struct
    {
        const char* xml;
        DWORD type;  // 0: no record
    } cases[] = {
        {"<av><screen stop=\"1\" width=\"800\" height=\"600\" fps=\"5\"/></av>", DATA_AS_STOP},
        {"<av><screen streamid=\"3\" width=\"800\" height=\"600\" fps=\"5\"/></av>", 0},
        {"<av><screen width=\"800\" height=\"600\"/></av>", 0},
        {"<av><screen width=\"800\" height=\"600\" fps=\"5\"/></av>", DATA_AS_START},
        {"<av/>", 0},
    };
    for (const auto& c : cases) {
        sink.records.clear();
        cast.OnMetaData(Notify("onAVIndex", {new CAmfString(c.xml, 0)}).get(), 0);
        if (c.type == 0) {
            EXPECT_TRUE(sink.records.empty()) << c.xml;
            continue;
        }
        ASSERT_EQ(1u, sink.records.size()) << c.xml;
        EXPECT_EQ(c.type, sink.records[0].m_pDataInfo->m_dwType);
        if (c.type == DATA_AS_START) {
            const auto* start = static_cast<const CASStartData*>(sink.records[0].m_pDataInfo);
            EXPECT_EQ(800u, start->m_dwWidth);
            EXPECT_EQ(600u, start->m_dwHeight);
            EXPECT_EQ(5u, start->m_dwFps);
        }
    }
}

TEST_F(LiveCastTest, ClicksComeFromDocumentActionsAndShortOrMistypedNotifiesAreIgnored)
{
    cast.OnMetaData(Notify("onXmlNotify", {new CAmfString("<module name=\"document action\"><command "
                                                          "type=\"click\" frameIdx=\"4\"/></module>",
                                                          0)})
                        .get(),
                    0);
    cast.OnMetaData(Notify("onXmlNotify", {new CAmfString("<module name=\"chat\"><command frameIdx=\"5\"/></module>",
                                                          0)})
                        .get(),
                    0);
    cast.OnMetaData(Notify("onXmlNotify", {new CAmfNumber(4)}).get(), 0);
    cast.OnMetaData(Notify("onImageData", {new CAmfNumber(320), new CAmfNumber(240)}).get(), 0);
    cast.OnMetaData(Notify("onImageData", {new CAmfString("320", 0), new CAmfNumber(240), new CAmfNumber(0),
                                           new CAmfNumber(0), new CAmfNumber(1), new CAmfNumber(7),
                                           new CAmfString("", 0), new CAmfNumber(0), new CAmfNumber(2)})
                        .get(),
                    0);
    cast.OnMetaData(Notify("onAVIndex", {}).get(), 0);
    ASSERT_EQ(1u, sink.records.size());
    EXPECT_EQ(DATA_ACTION, sink.records[0].m_pDataInfo->m_dwType);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\" ?><module name=\"document action\"><command type=\"click\" "
              "frameIdx=\"4\" /></module>",
              sink.records[0].m_pDataInfo->m_strInfo);
}

TEST_F(LiveCastTest, BroadcastStatusAndSessionEnd)
{
    cast.OnBroadcastStatus(3);
    cast.OnBroadcastStatus(1);
    cast.OnBroadcastStatus(5);
    cast.OnStop(0);
    EXPECT_EQ((std::vector<int>{3, 2}), sink.statuses);
    EXPECT_EQ(std::vector<DWORD>{0}, sink.stops);
    Media(true, Bytes({0xB6, 1}), 0);
    EXPECT_TRUE(sink.records.empty());
    // A new start lifts the stop without a report.
    ASSERT_EQ(0, cast.Start(0));
    Media(true, Bytes({0xB6, 1}), 0);
    EXPECT_EQ(1u, sink.records.size());
    EXPECT_EQ((std::vector<int>{3, 2}), sink.statuses);
}
