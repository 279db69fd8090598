// The relay client against the service double and nginx: the set-up
// requests, the join, and the document fetcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/util_api.h"
#include "recorder/live_cast.h"
#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "tests/recorder/relay_service.h"
#include "tests/recorder/relay_sink.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr auto kPatience = std::chrono::milliseconds(kPeerPatienceMs);

// Digits of its own, so that parallel tests keep apart in the cache folder.
std::string SelfConfID()
{
    return std::to_string(getpid());
}

// "A page of 640x480 is shown", as the session notifies it.
std::unique_ptr<CRtmpNotify> ImageData(DWORD page, DWORD doc)
{
    auto notify = std::make_unique<CRtmpNotify>("onImageData", 1);
    for (DWORD value : {640u, 480u, 0u, 0u, page, doc})
        notify->SetParams(new CAmfNumber(value));
    notify->SetParams(new CAmfString("", 0));
    notify->SetParams(new CAmfNumber(0));
    notify->SetParams(new CAmfNumber(2));
    return notify;
}

class LiveCastServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.Running());
        CLiveCast::Timings timings;
        timings.pingBeforeStart = CTimeValueWrapper(0L, 200000);
        cast.SetTimings(timings);
    }
    void TearDown() override
    {
        cast.Stop();
        CUtilAPI::RemoveAllFiles(SavePath(), TRUE);
    }

    std::string SavePath() const
    {
        return std::string(CUtilAPI::GetCacheTmpPath()) + "/pddata/" + self + "/";
    }
    std::string PingPath() const
    {
        return "albcmd/svrping?siteid=1&confid=2001&servicetype=1&userid=" + CLiveCast::MakeUserID(self) +
               "&idc=idc%2B1&mainidc=main&public=true";
    }
    bool Joined() { return PumpMainUntil([&] { return log.Count("CLiveCast::OnPlay,nResult=0") > 0; }, kPatience); }
    // Document 7 with pages 3 to 5 on the page server, and the relay joined.
    void JoinWithDocument(BOOL bCallbackCache)
    {
        WriteWholeFile(service.PagesFolder() + "/7.xml",
                       "<document type=\"3\" filehandle=\"7\"><name><![CDATA[Deck & Co]]></name><pageinfo>"
                       "<page pageno=\"3\" width=\"800\" heigh=\"600\"><title>three</title></page>"
                       "<page pageno=\"4\"/><page pageno=\"5\"/></pageinfo></document>");
        for (const char* page : {"3", "4", "5"})
            WriteWholeFile(service.PagesFolder() + "/7_" + page + ".swf", std::string("FWS\0page ", 9) + page);
        ASSERT_EQ(0, cast.InitByAlb(1, 1, RelayService::kConfID, 2, 1, self, "http://" + service.Host(), "idc+1",
                                    "main", bCallbackCache));
        EXPECT_EQ(PingPath(), service.NextRequest().text);
        ASSERT_EQ(0, cast.Start(0));
        ASSERT_TRUE(Joined());
    }

    const std::string self = SelfConfID();
    RelayService service;
    LogCapture log;
    DeferredDeleteFlush flush;
    RelaySink sink;
    CLiveCast cast{&sink};
};

}  // namespace

TEST_F(LiveCastServiceTest, XmlInterfaceLeadsToThePingAndStartToTheJoin)
{
    const std::string host = service.Host();
    ASSERT_EQ(0, cast.Init(1, 1, RelayService::kConfID, 2, 3, self, "http://" + host + "/xmlapi", "idc+1"));

    ServiceDouble::Event query = service.NextRequest();
    EXPECT_EQ("xmlapi", query.kind);
    EXPECT_EQ("<getEventAlbInfo confid=\"2001\" servicetype=\"1\" siteid=\"1\"><play confid=\"" + self +
                  "\" servicetype=\"3\" siteid=\"2\"/></getEventAlbInfo>",
              query.text);
    ServiceDouble::Event ping = service.NextRequest();
    EXPECT_EQ("svrping", ping.kind);
    const std::string pingPath = "albcmd/svrping?siteid=1&confid=2001&servicetype=1&userid=" +
                                 CLiveCast::MakeUserID(self) + "&idc=idc%2B1&mainidc=idc%2B1&public=true";
    EXPECT_EQ(pingPath, ping.text);
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.statuses.empty(); }, kPatience));
    ASSERT_EQ(1u, sink.inits.size());
    const RelaySink::Init& init = sink.inits[0];
    EXPECT_EQ(0, init.result);
    EXPECT_EQ(1, init.audio);
    EXPECT_EQ(1, init.video);
    EXPECT_EQ(320, init.width);
    EXPECT_EQ(240, init.height);
    EXPECT_EQ(0u, init.total);
    EXPECT_FALSE(init.docs);
    EXPECT_EQ(FLV_SOUND_AAC, init.sound);
    EXPECT_EQ(FLV_VIDEO_CODEC_AVC, init.codec);

    // Not started: the connect server only brings another ping.
    EXPECT_EQ(pingPath, service.NextRequest().text);
    EXPECT_EQ(0u, log.Count("CLiveCast::JoinConference"));
    EXPECT_EQ(std::vector<int>{CLiveCast::kStatusLive}, sink.statuses);

    ASSERT_EQ(0, cast.Start(0));
    ASSERT_TRUE(Joined());
    EXPECT_EQ(1u, log.Count("CLiveCast::JoinConference,buf=rtmp://" + host +
                            "/2001?servicetype=1&siteid=1&userid=" + CLiveCast::MakeUserID(self) +
                            "&username=fakeclient&jointype=236&userappdata=,"));
}

TEST_F(LiveCastServiceTest, ValuesFromTheCallerAreEscapedInTheQueryAndThePing)
{
    ASSERT_EQ(0, cast.InitByAlb(1, 1, "20\"&1", 2, 1, self, "http://" + service.Host(), "a b", "c/d", FALSE));
    EXPECT_EQ("albcmd/svrping?siteid=1&confid=20%22%261&servicetype=1&userid=" + CLiveCast::MakeUserID(self) +
                  "&idc=a+b&mainidc=c%2Fd&public=true",
              service.NextRequest().text);

    RelaySink otherSink;
    CLiveCast other(&otherSink);
    ASSERT_EQ(0, other.Init(1, 1, "<1>", 2, 1, self, "http://" + service.Host() + "/xmlapi", "idc"));
    ServiceDouble::Event query;
    while ((query = service.NextRequest()).kind == "svrping") {
    }
    EXPECT_EQ("<getEventAlbInfo confid=\"&lt;1&gt;\" servicetype=\"1\" siteid=\"1\"><play confid=\"" + self +
                  "\" servicetype=\"1\" siteid=\"2\"/></getEventAlbInfo>",
              query.text);
}

TEST_F(LiveCastServiceTest, ShownPageIsFetchedAfterItsDescriptionAndReleasesHeldAnnotations)
{
    ASSERT_NO_FATAL_FAILURE(JoinWithDocument(FALSE));

    cast.OnAnnotation("<line/>", 0);
    cast.OnDocSwitch(7, 3, "deck");
    cast.OnMetaData(ImageData(4, 7).get(), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return !sink.Events(DATA_PAGE).empty(); }, kPatience));

    // The description, then the shown page first, then the rest in order.
    std::vector<std::string> fetched;
    for (ServiceDouble::Event event; fetched.size() < 4 && !(event = service.NextRequest()).event.empty();) {
        if (event.kind == "page")
            fetched.push_back(event.text);
    }
    EXPECT_EQ((std::vector<std::string>{"pddata/2001/7.xml", "pddata/2001/7_4.swf", "pddata/2001/7_3.swf",
                                        "pddata/2001/7_5.swf"}),
              fetched);

    ASSERT_EQ(1u, sink.docs.size());
    EXPECT_EQ("Deck & Co", sink.docs[0].m_strName);
    EXPECT_EQ(3, sink.docs[0].m_nType);
    ASSERT_EQ(3u, sink.docs[0].m_Pages.size());
    EXPECT_EQ("three", sink.docs[0].m_Pages[0].m_strInfo);
    EXPECT_EQ(600u, sink.docs[0].m_Pages[0].m_dwHeight);

    std::vector<DWORD> kinds;
    for (const CFlvData& record : sink.records)
        kinds.push_back(record.m_pDataInfo ? record.m_pDataInfo->m_dwType : 255);
    EXPECT_EQ((std::vector<DWORD>{DATA_ACTION, DATA_DOCUMENT, DATA_PAGE, DATA_ANNOTATION}), kinds);
    const auto pages = sink.Events(DATA_PAGE);
    const auto* page = static_cast<const CPageDataInfo*>(pages[0].m_pDataInfo);
    EXPECT_EQ(4u, page->m_dwID);
    EXPECT_EQ(640u, page->m_dwWidth);
    EXPECT_EQ(480u, page->m_dwHeight);
    EXPECT_EQ(ReadWholeFile(service.PagesFolder() + "/7_4.swf"), pages[0].m_pPackage->FlattenPackage());
    EXPECT_EQ("Deck & Co", sink.Events(DATA_DOCUMENT)[0].m_pDataInfo->m_strInfo);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"annotation\"><line/></module>",
              sink.Events(DATA_ANNOTATION)[0].m_pDataInfo->m_strInfo);
    EXPECT_EQ(std::string("\x03\0\0\0\x05\0\0\0", 8), ReadWholeFile(SavePath() + "7"));

    // A stored page comes from the folder at once.
    ASSERT_TRUE(PumpMainUntil([&] { return CUtilAPI::IsFileExist(SavePath() + "7_5.swf"); }, kPatience));
    cast.OnMetaData(ImageData(5, 7).get(), 0);
    const auto later = sink.Events(DATA_PAGE);
    ASSERT_EQ(2u, later.size());
    EXPECT_EQ(ReadWholeFile(service.PagesFolder() + "/7_5.swf"), later[1].m_pPackage->FlattenPackage());
}

TEST_F(LiveCastServiceTest, CacheSettingHandsOverEveryFetchedPageInFetchOrder)
{
    ASSERT_NO_FATAL_FAILURE(JoinWithDocument(TRUE));
    cast.OnDocSwitch(7, 3, "deck");
    cast.OnMetaData(ImageData(4, 7).get(), 0);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.Events(DATA_CACHE).size() == 3; }, kPatience));

    std::vector<DWORD> cached;
    for (const CFlvData& record : sink.Events(DATA_CACHE)) {
        const auto* cache = static_cast<const CCacheData*>(record.m_pDataInfo);
        cached.push_back(cache->m_dwID);
        EXPECT_EQ(7u, cache->m_dwFileHandle);
        EXPECT_EQ(0u, record.m_dwTimeStamp);
        EXPECT_EQ(ReadWholeFile(service.PagesFolder() + "/7_" + std::to_string(cache->m_dwID) + ".swf"),
                  cache->m_strInfo);
    }
    EXPECT_EQ((std::vector<DWORD>{4, 3, 5}), cached);
    // Only the shown page becomes a page record.
    ASSERT_EQ(1u, sink.Events(DATA_PAGE).size());
    EXPECT_EQ(4u, sink.Events(DATA_PAGE)[0].m_pDataInfo->m_dwID);
}
