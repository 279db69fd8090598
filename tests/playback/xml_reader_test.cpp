#include "playback/index/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/playback/record_index_fixture.h"
#include "tests/support/log_capture.h"

namespace {

std::string Document(const std::string& attributes, const std::string& pages)
{
    return "<document " + attributes + ">" + pages + "</document>";
}

std::string Page(DWORD id, const char* start, const char* stop, const std::string& more = std::string())
{
    return "<page id = \"" + std::to_string(id) + "\" title=\"P" + std::to_string(id) +
           "\" content=\"c" + std::to_string(id) + ".swf\" hls=\"h" + std::to_string(id) +
           ".swf\" height = \"600\" width = \"800\" starttimestamp =\"" + start + "\" " +
           more + " stoptimestamp=\"" + stop + "\" />";
}

const CPageDataInfo& PageOf(const CDataTimeStampPair& pair)
{
    return *static_cast<const CPageDataInfo*>(pair.m_pData);
}

}  // namespace

TEST(XmlReaderTest, HeaderValues)
{
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.Parse(IndexText("name =\"n\" id=\"1\" starttime=\"2024-03-01 10:00:00\" duration=\"0.1236\" "
                                       "endtime=\"2024-03-01 11:00:00\" storage=\"4096\" flv=\"main.flv\" "
                                       "flvstarttimestamp=\"2.001\" novideo=\"true\" videoheight=\"480\" "
                                       "videowidth=\"640\" audiocodec=\"11\" subflv=\"sub.flv\" "
                                       "subflvstarttimestamp=\"1.500\"",
                                       "")));
    CXmlReader& r = *f.reader.Get();
    EXPECT_EQ(124u, r.GetTotalTimeStamp());
    EXPECT_EQ("0.1236", r.GetStrDuration());
    EXPECT_EQ(1709287200, r.GetStartTime());
    EXPECT_EQ(1709290800, r.GetEndTime());
    EXPECT_EQ("2024-03-01 10:00:00", r.GetStrStarttime());
    EXPECT_EQ("4096", r.GetStrStorage());
    EXPECT_EQ("main.flv", r.GetMainFlvFileName());
    EXPECT_EQ(2000u, r.GetMainStartTime());
    EXPECT_FALSE(r.HaveVideo(1, 0));
    EXPECT_EQ(640u, r.GetVideoWidth(1, 0));
    EXPECT_EQ(480u, r.GetVideoHeight(1, 0));
    EXPECT_EQ(11u, r.GetAudioType());
    EXPECT_EQ(7u, r.GetVideoType());
    EXPECT_TRUE(r.HaveSubFlv());
    EXPECT_EQ("sub.flv", r.GetSubFileName());
    EXPECT_EQ(1500u, r.GetSubStartTime());
    EXPECT_FALSE(r.IsNewVersion());
    std::string xml;
    r.GetDocXML(xml, TRUE);
    EXPECT_EQ(0u, xml.find(kDeclaration));
    EXPECT_EQ(xml.size() - strlen("</conf>"), xml.find("</conf>"));

    // Defaults: no end time gives start plus whole seconds; codec 10; ver
    // kept in 8 bits.
    ASSERT_EQ(RV_OK, f.Parse(IndexText("starttime=\"2024-03-01 10:00:00\" duration=\"90.900\" ver=\"258\"", "")));
    EXPECT_EQ(1709287200 + 90, r.GetEndTime());
    EXPECT_EQ(10u, r.GetAudioType());
    EXPECT_TRUE(r.IsNewVersion());
    EXPECT_TRUE(r.IsBegin0());
    EXPECT_FALSE(r.SingleTimeStamp());
    EXPECT_EQ("", r.GetMainFlvFileName());
    EXPECT_EQ(0u, r.GetMainStartTime());
    EXPECT_FALSE(r.HaveSubFlv());
    EXPECT_TRUE(r.HaveVideo(1, 0));
}

TEST(XmlReaderTest, HeaderVersionsAndFailures)
{
    struct Case
    {
        const char* index;
        int rv;
    } cases[] = {
        {"<conf duration=\"1.0\">", RV_ERROR_FAILURE},                      // version 0 needs flv
        {"<conf duration=\"1.0\" flv=\"a.flv\" ver=\"2\">", RV_OK},          // flv ignored
        {"<conf flv=\"a.flv\">", RV_ERROR_NOT_FOUND},                      // no duration
        {"<?xml version=\"1.0\"?><nothing/>", RV_ERROR_NOT_FOUND},         // no header
        {"<conf duration=\"1.0\" ver=\"4\"><module x=\"1\"></module>", RV_ERROR_NOT_FOUND},
        {"<conf duration=\"1.0\" ver=\"5\"><module name=\"as\">", RV_ERROR_INVALID_STATE},
    };
    for (const Case& c : cases) {
        RecordIndexFixture f;
        EXPECT_EQ(c.rv, f.Parse(c.index)) << c.index;
        EXPECT_EQ("", f.reader->GetMainFlvFileName()) << c.index;
        CDataTimeStampPair* pair = nullptr;
        EXPECT_EQ(RV_ERROR_NOT_FOUND, f.reader->GetNextDataItem(pair));
    }
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.Parse("<conf duration=\"1\" ver=\"4\">"));
    EXPECT_FALSE(f.reader->IsBegin0());
    ASSERT_EQ(RV_OK, f.Parse("<conf duration=\"1\" ver=\"5\">"));
    EXPECT_TRUE(f.reader->SingleTimeStamp());

    CXmlReader reader;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, reader.Parse("", TRUE, TRUE, TRUE));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.Parse(f.folder / "missing.xml", TRUE, TRUE, TRUE));
    f.Write("empty.xml", "");
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.Parse(f.folder / "empty.xml", TRUE, TRUE, TRUE));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.Parse(f.folder.Path(), TRUE, TRUE, TRUE));
}

TEST(XmlReaderTest, ShortIndexGivesOnlyTheFullIndexName)
{
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.ParseModules(Module("layout", "<layout type=\"1\" timestamp=\"1.000\" />"),
                                     Header("annofile=\"anno.xml\"")));
    ASSERT_EQ(1u, f.Drain().size());

    for (const char* attribute : {"flvshortindex", "normal"}) {
        ASSERT_EQ(RV_OK, f.ParseModules(Module("layout", "<layout type=\"1\" timestamp=\"1.000\" />"),
                                         Header(std::string(attribute) + "=\"full.xml\"")));
        EXPECT_EQ("full.xml", f.reader->GetNormalXML());
        EXPECT_EQ(0u, f.reader->GetTotalTimeStamp());
        EXPECT_EQ("", f.reader->GetMainFlvFileName());
        std::string anno = "x";
        f.reader->GetAnnoFile(anno);
        EXPECT_EQ("", anno);
        EXPECT_TRUE(f.Drain().empty());
    }
}

TEST(XmlReaderTest, ModulesThatYieldNothingOrFail)
{
    const std::string layout = Module("layout", "<layout type=\"1\" timestamp=\"5.000\" />");
    struct Case
    {
        std::string modules;
        int rv;
        size_t records;
    } cases[] = {
        {Module("recordpause", "<pause begin=\"2024-03-01 10:00:00\" end=\"2024-03-01 10:00:01\" />") + layout, RV_OK,
         1},
        {Module("qa", "<question/>") + layout, RV_OK, 1},
        {layout + Module("qa", "<command timestamp=\"1.000\">q</command>") + layout, RV_ERROR_FAILURE, 1},
        // A self-closing module swallows everything up to the next module end.
        {"<module name=\"recordpause\" />" + layout + layout, RV_OK, 1},
        {layout + Module("vote", "<command id=\"1\">v</command>"), RV_ERROR_FAILURE, 1},
        {layout + Module("chat", "<chat>no time</chat>"), RV_ERROR_FAILURE, 1},
    };
    for (const Case& c : cases) {
        RecordIndexFixture f;
        EXPECT_EQ(c.rv, f.ParseModules(c.modules)) << c.modules;
        // A failed parse leaves the cursor at the end; what was read stays.
        if (RV_FAILED(c.rv)) {
            f.reader->MoveDataItem2(0);
        }
        EXPECT_EQ(c.records, f.Drain().size()) << c.modules;
    }
}

TEST(XmlReaderTest, DocumentsAndPages)
{
    RecordIndexFixture f;
    const std::string modules =
        Module("animationsetting", "<docpage docid=\"11\" pageid=\"1\"><slide a=\"1\"><s/></slide></docpage>"
                                   "<docpage docid=\"11\" pageid=\"1\"><slide a=\"2\"/></docpage>"
                                   "<docpage docid=\"11\"><slide/></docpage>") +
        "<module name =\"document\">" +
        Document("name =\"Deck &amp; co\" id = \"11\" type= \"3\" timestamp = \"1.000\"",
                 Page(1, "1.000", "30.000", "thumb=\"t1.jpg\" text=\"p1.txt\" url=\"http://x\"") +
                     Page(2, "30.000", "60.000", "speedup=\"true\" step=\"4\"")) +
        // Attributes come from the start tag only; a missing one reads as 0
        // and not as the text of the one before it.
        Document("name =\"NoType\" id = \"12\" timestamp = \"60.000\"", Page(1, "60.000", "70.000")) +
        "</module>" +
        Module("animationsetting", "<docpage docid=\"11\" pageid=\"2\"><slide/></docpage>");
    ASSERT_EQ(RV_OK, f.ParseModules(modules));

    const std::vector<CDataTimeStampPair> pairs = f.DrainPairs();
    ASSERT_EQ(5u, pairs.size());
    const CDocumentDataInfo& deck = *static_cast<const CDocumentDataInfo*>(pairs[0].m_pData);
    EXPECT_EQ(static_cast<DWORD>(DATA_DOCUMENT), deck.m_dwType);
    EXPECT_EQ("Deck &amp; co", deck.m_strInfo);
    EXPECT_EQ(11u, deck.m_dwID);
    EXPECT_EQ(3, deck.m_wDocType);
    EXPECT_EQ(1000u, pairs[0].m_dwStart);

    const CPageDataInfo& first = PageOf(pairs[1]);
    EXPECT_EQ(static_cast<DWORD>(DATA_PAGE), first.m_dwType);
    EXPECT_EQ("P1", first.m_strInfo);
    EXPECT_EQ("t1.jpg", first.m_strThumb);
    EXPECT_EQ("http://x", first.m_strUrl);
    EXPECT_EQ("", first.m_strText);
    EXPECT_EQ(800u, first.m_dwWidth);
    EXPECT_EQ(600u, first.m_dwHeight);
    EXPECT_EQ(std::string(kDeclaration) + "<slide a=\"1\"><s/></slide>", first.m_strPageXml);
    EXPECT_EQ("c1.swf", pairs[1].m_strContent);
    EXPECT_EQ(30000u, pairs[1].m_dwStop);

    const CPageDataInfo& second = PageOf(pairs[2]);
    EXPECT_EQ(1, second.m_bSpeedUp);
    EXPECT_EQ(4, second.m_wStep);
    EXPECT_EQ("", second.m_strPageXml);  // its slide comes after the documents

    EXPECT_EQ(0, static_cast<const CDocumentDataInfo*>(pairs[3].m_pData)->m_wDocType);
    EXPECT_EQ(60000u, pairs[4].m_dwStart);

    std::string xml;
    f.reader->GetDocXML(xml, FALSE);
    EXPECT_EQ(0u, xml.find("<module name =\"document\"><document name =\"Deck"));
    EXPECT_EQ(xml.size() - strlen("</module>"), xml.rfind("</module>"));

    // Without the content option the page's reference is its "hls" value.
    ASSERT_EQ(RV_OK, f.Parse(IndexText(Header(), modules), TRUE, FALSE));
    EXPECT_EQ("h1.swf", f.DrainPairs()[1].m_strContent);
}

TEST(XmlReaderTest, DocumentWithoutIdGetsOneItsPagesShare)
{
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.ParseModules(Module("document", Document("name =\"d\" id = \"0\" type= \"1\" timestamp = \"0.000\"",
                                                                Page(1, "0.000", "5.000") + Page(2, "5.000", "9.000")))));
    std::list<CDocumentInfo*> docs;
    f.reader->GetDocs(docs);
    ASSERT_EQ(1u, docs.size());
    EXPECT_NE(0u, docs.front()->m_dwFileID);
    EXPECT_EQ(2, docs.front()->m_wPageNum);
    std::list<CPageTimeStampPair> pages;
    f.reader->GetPageList(pages, 0);
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(docs.front()->m_dwFileID, pages.back().m_dwDocID);
    delete docs.front();
}

TEST(XmlReaderTest, EventElementsBecomeRecords)
{
    RecordIndexFixture f;
    const std::string modules =
        Module("as", "<screen width=\"1280\" height=\"720\" fps=\"10\" timestamp=\"10.000\" stop=\"20.000\"/>"
                     "<screen width=\"1\" height=\"1\" timestamp=\"30.000\" stop=\"40.000\"/>") +
        Module("photo", "<photo file=\"ph.jpg\" width =\"70000\" height=\"80\" starttime=\"3.000\" stoptime=\"4.000\"/>"
                        "<photo file=\"x.jpg\" width =\"1\" starttime=\"3.000\" stoptime=\"4.000\"/>") +
        Module("lottery", "<lottery cmd=\"2\" timestamp =\"6.500\" info=\"lucky\" /><lottery cmd=\"3\" />") +
        Module("layout", "<layout type=\"4\" timestamp=\"7.000\" /><layout type=\"5\" />") +
        Module("videoparam", "<videoparam timestamp=\"8.000\" width=\"70000\" height=\"240\" />"
                             "<videoparam timestamp=\"9.000\" height=\"240\" />") +
        Module("browser", "<url timestamp=\"3.5\"><![CDATA[x]]></url><url timestamp=\"3.6\">plain</url>") +
        Module("document action", "<command timestamp=\"11.000\" documentid=\"1\" pageid=\"2\" frameIdx=\"3\"/>") +
        Module("broadcast", "<broadcast timestamp=\"12.000\">b</broadcast>");
    ASSERT_EQ(RV_OK, f.ParseModules(modules, Header("videowidth=\"640\" videoheight=\"480\"")));

    const std::vector<CDataTimeStampPair> pairs = f.DrainPairs();
    ASSERT_EQ(10u, pairs.size());
    const Timeline expected = {{0, DATA_VIDEO_PARAM},   {3000, DATA_PHOTO},     {3500, DATA_BROWSER_URL},
                               {6500, DATA_LOTTERY},    {7000, DATA_LAYOUT},    {8000, DATA_VIDEO_PARAM},
                               {10000, DATA_AS_START},  {11000, DATA_ACTION},   {12000, DATA_BROADCAST},
                               {19999, DATA_AS_STOP}};
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(expected[i], Timeline::value_type(pairs[i].m_dwStart, pairs[i].m_pData->m_dwType)) << i;
    }
    const CASStartData& header = *static_cast<const CASStartData*>(pairs[0].m_pData);
    EXPECT_EQ(640u, header.m_dwWidth);
    EXPECT_EQ(15u, header.m_dwFps);
    const CPhotoData& photo = *static_cast<const CPhotoData*>(pairs[1].m_pData);
    EXPECT_EQ("ph.jpg", photo.m_strInfo);
    EXPECT_EQ(4464, photo.m_wWidth);
    EXPECT_EQ("ph.jpg", pairs[1].m_strContent);
    EXPECT_EQ(4000u, pairs[1].m_dwStop);
    EXPECT_EQ("x", pairs[2].m_pData->m_strInfo);
    EXPECT_EQ(2u, pairs[3].m_pData->m_dwID);
    EXPECT_EQ("lucky", pairs[3].m_pData->m_strInfo);
    EXPECT_EQ(4u, pairs[4].m_pData->m_dwID);
    const CASStartData& param = *static_cast<const CASStartData*>(pairs[5].m_pData);
    EXPECT_EQ(4464u, param.m_dwWidth);
    EXPECT_EQ(20u, param.m_dwFps);
    const CASStartData& share = *static_cast<const CASStartData*>(pairs[6].m_pData);
    EXPECT_EQ(1280u, share.m_dwWidth);
    EXPECT_EQ(10u, share.m_dwFps);
    EXPECT_EQ(std::string(kDeclaration) + "<module name=\"document action\"><command timestamp=\"11.000\" "
                                          "documentid=\"1\" pageid=\"2\" frameIdx=\"3\"/></module>",
              pairs[7].m_pData->m_strInfo);
    EXPECT_EQ("<module name=\"broadcast\"><broadcast timestamp=\"12.000\">b</broadcast></module>",
              pairs[8].m_pData->m_strInfo);
    const CDataInfo& stop = *pairs[9].m_pData;
    EXPECT_EQ(typeid(CDataInfo), typeid(stop));
}

TEST(XmlReaderTest, VotesNeedTheKeepOptionAndATimeStamp)
{
    const std::string vote = Module("vote", "<command timestamp=\"2.000\"><vote id=\"1\"/></command>");
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.ParseModules(vote));
    const std::vector<CDataTimeStampPair> kept = f.DrainPairs();
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(static_cast<DWORD>(DATA_VOTE), kept[0].m_pData->m_dwType);
    EXPECT_EQ(std::string(kDeclaration) +
                  "<module name=\"vote\"><command timestamp=\"2.000\"><vote id=\"1\"/></command></module>",
              kept[0].m_pData->m_strInfo);

    ASSERT_EQ(RV_OK, f.Parse(IndexText(Header(), vote), FALSE));
    EXPECT_TRUE(f.Drain().empty());
    EXPECT_EQ(RV_ERROR_FAILURE, f.Parse(IndexText(Header(), Module("survey", "<command>s</command>")), FALSE));
}

TEST(XmlReaderTest, AnnotationsInPartsAreAssembled)
{
    RecordIndexFixture f;
    const std::string parts =
        "<command timestamp=\"1.000\" flag=\"begin\" documentid=\"11\"><p>a</p><p>b</p></command>"
        "<command timestamp=\"2.000\" flag=\"continue\"><p>c</p></command>"
        "<command timestamp=\"3.000\" flag=\"end\"><p>d</p></command>"
        "<command timestamp=\"4.000\" documentid=\"11\"><line/></command>"
        // An open annotation is closed by the next begin, at that time.
        "<command timestamp=\"5.000\" flag=\"begin\" documentid=\"12\"><p>e</p></command>"
        "<command timestamp=\"6.000\" flag=\"begin\" documentid=\"13\"><p>f</p></command>"
        // Parts without a begin, or without <p> bodies, add nothing.
        "<command timestamp=\"7.000\" flag=\"end\">nobody</command>";
    ASSERT_EQ(RV_OK, f.ParseModules(Module("annotation", parts)));
    const std::vector<CDataTimeStampPair> pairs = f.DrainPairs();
    ASSERT_EQ(3u, pairs.size());
    const std::string head = std::string(kDeclaration) + "<module name=\"annotation\">";
    EXPECT_EQ(3000u, pairs[0].m_dwStart);
    EXPECT_EQ(head + "<command timestamp=\"1.000\"  documentid=\"11\"><p>a</p><p>b</p><p>c</p><p>d</p>"
                     "</command></module>",
              pairs[0].m_pData->m_strInfo);
    EXPECT_EQ(4000u, pairs[1].m_dwStart);
    EXPECT_EQ(head + "<command timestamp=\"4.000\" documentid=\"11\"><line/></command></module>",
              pairs[1].m_pData->m_strInfo);
    EXPECT_EQ(6000u, pairs[2].m_dwStart);
    EXPECT_EQ(head + "<command timestamp=\"5.000\"  documentid=\"12\"><p>e</p></command></module>",
              pairs[2].m_pData->m_strInfo);
}

TEST(XmlReaderTest, SubRecordingsAndKeyPositions)
{
    RecordIndexFixture f;
    const std::string modules =
        Module("videokey", "<videokey timestamp=\"0.000\" filepos = \"13\" isconfig=\"1\"/>"
                           "<videokey timestamp=\"2.001\" filepos = \"5000\"/><videokey filepos = \"1\"/>") +
        Module("multirecord",
               "<multirecord starttimestamp=\"0.000\" stoptimestamp=\"0.004\" duration=\"0.005\" multimedia=\"a.flv\" />"
               "<multirecord starttimestamp=\"0.000\" stoptimestamp=\"10.000\" duration=\"10.000\" multimedia=\"1.flv\" "
               "filesize=\"9\" havevideo=\"false\" anno=\"anno1.xml\"><videokeys><videokey timestamp=\"4.000\" "
               "filepos = \"900\" isconfig=\"0\"/></videokeys></multirecord>"
               "<multirecord starttimestamp=\"10.000\" stoptimestamp=\"20.000\" duration=\"10.000\" "
               "multimedia=\"2.flv\" havevideo=\"true\"><audioindexs><audioindex timestamp=\"1.000\" filepos = \"77\" />"
               "</audioindexs></multirecord>"
               "<multirecord starttimestamp=\"20.000\" stoptimestamp=\"30.000\" multimedia=\"3.flv\"/>"
               "<multirecord stoptimestamp=\"40.000\" multimedia=\"4.flv\"/>");
    ASSERT_EQ(RV_OK, f.ParseModules(modules, "duration=\"40.000\" ver=\"2\""));
    CXmlReader& r = *f.reader.Get();

    // The main key list went into the first sub-recording that had keys.
    EXPECT_TRUE(r.GetVideoKeyFrameTimestamp().empty());
    std::vector<std::string> files;
    r.GetMultiMediaFiles(files);
    EXPECT_EQ((std::vector<std::string>{"1.flv", "2.flv", "3.flv"}), files);
    const auto& records = r.GetRecords();
    ASSERT_EQ(3u, records.size());
    const CSubRecord& first = *records.front().Get();
    EXPECT_EQ(1, first.HaveVideo());
    EXPECT_EQ(10000u, first.GetStopTimeStamp());
    ASSERT_EQ(3u, first.GetVideoKeys().size());
    EXPECT_EQ(1, first.GetVideoKeys().front().m_byIsConfig);
    EXPECT_EQ(2000u, std::next(first.GetVideoKeys().begin())->m_dwTimeStamp);
    EXPECT_EQ(2, std::next(first.GetVideoKeys().begin())->m_byIsConfig);
    EXPECT_EQ(900u, first.GetVideoKeys().back().m_dwFilePos);

    const CSubRecord& second = *std::next(records.begin())->Get();
    EXPECT_EQ(0, second.HaveVideo());
    ASSERT_EQ(1u, second.GetVideoKeys().size());
    EXPECT_EQ(77u, second.GetVideoKeys().front().m_dwFilePos);
    EXPECT_EQ(2, second.GetVideoKeys().front().m_byIsConfig);
    EXPECT_TRUE(records.back()->GetVideoKeys().empty());

    // Without sub-recordings the main list stays.
    ASSERT_EQ(RV_OK, f.ParseModules(Module("videokey", "<videokey timestamp=\"1.000\" filepos = \"13\"/>")));
    ASSERT_EQ(1u, r.GetVideoKeyFrameTimestamp().size());
    EXPECT_EQ(1000u, r.GetVideoKeyFrameTimestamp().front().m_dwTimeStamp);
}

TEST(XmlReaderTest, SideFilesMergeOnceWhenTheyArrive)
{
    RecordIndexFixture f;
    const std::string anno = Module("annotation", "<command timestamp=\"15.000\"><a/></command>");
    const std::string chat = Module("chat", "<chat timestamp=\"25.000\"><ems/></chat>");
    const std::string layouts = Module("layout", "<layout type=\"1\" timestamp=\"10.000\" />"
                                                 "<layout type=\"2\" timestamp=\"20.000\" />"
                                                 "<layout type=\"3\" timestamp=\"30.000\" />");
    ASSERT_EQ(RV_OK, f.ParseModules(layouts, Header("annofile=\"anno.xml\" chatfile=\"chat.xml\"")));
    CXmlReader& r = *f.reader.Get();
    std::string name;
    r.GetAnnoFile(name);
    EXPECT_EQ("anno.xml", name);
    EXPECT_TRUE(r.IsNotifyFile(f.folder / "anno.xml"));
    std::list<std::string> files;
    r.GetPageURL(files);
    EXPECT_EQ((std::list<std::string>{"anno.xml", "chat.xml"}), files);

    // The cursor stands at 20 s when the files arrive, and stays there; the
    // annotation behind it comes first, nothing having been played.
    CDataTimeStampPair* pair = nullptr;
    ASSERT_EQ(RV_OK, r.GetNextDataItem(pair));
    f.Write("anno.xml", std::string(kDeclaration) + anno);
    f.Write("chat.xml", std::string(kDeclaration) + chat);
    for (int i = 0; i < 2; ++i) {
        r.NotifyFileDownload(f.folder / "anno.xml");
        r.NotifyFileDownload(f.folder / "chat.xml");
    }
    EXPECT_EQ((Timeline{{15000, DATA_ANNOTATION}, {20000, DATA_LAYOUT}, {25000, DATA_CHAT}, {30000, DATA_LAYOUT}}),
              f.Drain());
    r.GetAnnoFile(name);
    EXPECT_EQ("", name);
    r.MoveDataItem2(0);
    EXPECT_EQ(5u, f.Drain().size());

    // Present at parse time, both are merged then.
    ASSERT_EQ(RV_OK, f.ParseModules(layouts, Header("annofile=\"anno.xml\" chatfile=\"chat.xml\"")));
    EXPECT_EQ((Timeline{{10000, DATA_LAYOUT},
                        {15000, DATA_ANNOTATION},
                        {20000, DATA_LAYOUT},
                        {25000, DATA_CHAT},
                        {30000, DATA_LAYOUT}}),
              f.Drain());
}

TEST(XmlReaderTest, ASideFileMergedLateHandsEveryAnnotationPlayHasNotPassedAndEveryChatLine)
{
    // Own layouts at 1 s and 6 s (and a page at 5 s); the side file's
    // annotations, or chat lines, at 1.5 s, 4.5 s, 5 s and 5.5 s.
    const std::string modules =
        Module("document", Document("name =\"d\" id = \"1\" type= \"1\" timestamp = \"5.000\"",
                                    Page(1, "5.000", "9.000"))) +
        Module("layout", "<layout type=\"1\" timestamp=\"1.000\" /><layout type=\"2\" timestamp=\"6.000\" />");
    std::string anno;
    std::string chat;
    for (const char* time : {"1.500", "4.500", "5.000", "5.500"}) {
        anno += std::string("<command timestamp=\"") + time + "\"><a/></command>";
        chat += std::string("<chat timestamp=\"") + time + "\"><ems/></chat>";
    }
    const Timeline own = {{1000, DATA_LAYOUT}, {5000, DATA_DOCUMENT}, {5000, DATA_PAGE}, {6000, DATA_LAYOUT}};
    const struct Case {
        const char* name;
        bool chat;        // the chat file lands, else the annotations
        size_t taken;     // own events handed out before the file lands
        bool held;        // the last of them taken but not delivered yet
        DWORD played;     // the last media handed out
        DWORD seek;       // a seek before, 0 for none
        Timeline after;   // what the cursor hands out after the merge
    } cases[] = {
        {"CursorAtTheEnd", false, 4, false, 3000, 0,
         {{4500, DATA_ANNOTATION}, {5000, DATA_ANNOTATION}, {5500, DATA_ANNOTATION}}},
        {"PlayPastSomeOfThem", false, 4, false, 4700, 0, {{5000, DATA_ANNOTATION}, {5500, DATA_ANNOTATION}}},
        {"BeforeAHeldPage", false, 3, true, 3000, 0,
         {{4500, DATA_ANNOTATION}, {5000, DATA_PAGE}, {5000, DATA_ANNOTATION}, {5500, DATA_ANNOTATION},
          {6000, DATA_LAYOUT}}},
        {"BeforeTheCursor", false, 1, false, 1200, 0,
         {{1500, DATA_ANNOTATION}, {4500, DATA_ANNOTATION}, {5000, DATA_DOCUMENT}, {5000, DATA_PAGE},
          {5000, DATA_ANNOTATION}, {5500, DATA_ANNOTATION}, {6000, DATA_LAYOUT}}},
        {"AfterASeek", false, 0, false, 0, 5200,
         {{5000, DATA_PAGE}, {5000, DATA_ANNOTATION}, {5500, DATA_ANNOTATION}, {6000, DATA_LAYOUT}}},
        // A chat is a history: the lines play passed come at once, in order.
        {"ChatPlayPassed", true, 4, false, 5200, 0,
         {{1500, DATA_CHAT}, {4500, DATA_CHAT}, {5000, DATA_CHAT}, {5500, DATA_CHAT}}},
        {"ChatBeforeAHeldPage", true, 3, true, 5200, 0,
         {{1500, DATA_CHAT}, {4500, DATA_CHAT}, {5000, DATA_PAGE}, {5000, DATA_CHAT}, {5500, DATA_CHAT},
          {6000, DATA_LAYOUT}}},
        // Those before a seek's place are no more shown than the seek shows.
        {"ChatAfterASeek", true, 0, false, 5300, 5200,
         {{5000, DATA_PAGE}, {5000, DATA_CHAT}, {5500, DATA_CHAT}, {6000, DATA_LAYOUT}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordIndexFixture f;
        ASSERT_EQ(RV_OK, f.ParseModules(modules, Header("annofile=\"anno.xml\" chatfile=\"chat.xml\"")));
        CXmlReader& r = *f.reader.Get();
        CDataTimeStampPair* held = nullptr;
        if (c.seek != 0) {
            r.SetDataItemTimeStamp(c.seek, held);
            held = nullptr;
        }
        Timeline handed;
        for (size_t i = 0; i < c.taken; ++i) {
            ASSERT_EQ(RV_OK, r.GetNextDataItem(held));
            handed.emplace_back(held->m_dwStart, held->m_pData->m_dwType);
        }
        EXPECT_EQ(Timeline(own.begin(), own.begin() + c.taken), handed);
        if (!c.held) {
            held = nullptr;
        }
        const std::string file = c.chat ? "chat.xml" : "anno.xml";
        f.Write(file, std::string(kDeclaration) + (c.chat ? Module("chat", chat) : Module("annotation", anno)));
        r.NotifyFileDownload(f.folder / file, c.played, held);
        EXPECT_EQ(nullptr, held);
        EXPECT_EQ(c.after, f.Drain());
    }
}

TEST(XmlReaderTest, ChatFileChoice)
{
    RecordIndexFixture f;
    CXmlReader& r = *f.reader.Get();
    const std::string times = "starttime=\"2024-03-01 10:00:00\" endtime=\"2024-03-01 11:00:00\" ";
    std::string chat = "x";

    // Not from the header and not in the folder: no chat file, and the
    // chat is the service's to give.
    ASSERT_EQ(RV_OK, f.Parse(IndexText(Header(times + "chatfile=\"c.xml\""), ""), TRUE, TRUE, FALSE));
    r.GetChatFile(chat);
    EXPECT_EQ("", chat);
    EXPECT_TRUE(r.IsHaveNoChatWithRecord());

    // Stated empty in the header: the index has its chat (none).
    ASSERT_EQ(RV_OK, f.Parse(IndexText(Header(times + "chatfile=\"\""), "")));
    r.GetChatFile(chat);
    EXPECT_EQ("", chat);
    EXPECT_FALSE(r.IsHaveNoChatWithRecord());

    // A chat.xml in the folder is taken when the header is not asked.
    f.Write("chat.xml", Module("chat", "<chat timestamp=\"1.000\">c</chat>"));
    ASSERT_EQ(RV_OK, f.Parse(IndexText(Header(times), ""), TRUE, TRUE, FALSE));
    EXPECT_EQ((Timeline{{1000, DATA_CHAT}}), f.Drain());
    EXPECT_TRUE(r.IsHaveNoChatWithRecord());
}

TEST(XmlReaderTest, SideFileNamesMustStayInTheFolder)
{
    RecordIndexFixture f;
    CXmlReader& r = *f.reader.Get();
    for (const char* unsafe : {"../anno.xml", "/etc/passwd", "a\\b.xml"}) {
        ASSERT_EQ(RV_OK, f.Parse(IndexText(Header(std::string("annofile=\"") + unsafe + "\" chatfile=\"" + unsafe +
                                                  "\""),
                                           "")));
        std::string name = "x";
        r.GetAnnoFile(name);
        EXPECT_EQ("", name) << unsafe;
        r.GetChatFile(name);
        EXPECT_EQ("", name) << unsafe;
        EXPECT_FALSE(r.IsHaveNoChatWithRecord());
    }
}

TEST(XmlReaderTest, ClearEmptiesEveryAnswerAndParsingAgainGivesTheSameTimeline)
{
    RecordIndexFixture f;
    const std::string modules =
        Module("document", Document("name =\"d\" id = \"1\" type= \"1\" timestamp = \"1.000\"", Page(1, "1.000", "9.000"))) +
        Module("as", "<screen width=\"2\" height=\"2\" fps=\"1\" timestamp=\"2.000\" stop=\"3.000\"/>");
    ASSERT_EQ(RV_OK, f.ParseModules(modules));
    const Timeline first = f.Drain();
    ASSERT_EQ(RV_OK, f.ParseModules(modules));
    EXPECT_EQ(first, f.Drain());

    CXmlReader& r = *f.reader.Get();
    r.Clear();
    r.MoveDataItem2(0);
    EXPECT_TRUE(f.Drain().empty());
    std::list<CDocumentInfo*> docs;
    r.GetDocs(docs);
    EXPECT_TRUE(docs.empty());
    EXPECT_FALSE(r.IsInAS(2500, 0, nullptr));
    EXPECT_EQ(0u, r.GetTotalTimeStamp());
    std::string xml = "x";
    r.GetDocXML(xml, FALSE);
    EXPECT_EQ("", xml);
}

TEST(XmlReaderTest, MoveDataItem2)
{
    RecordIndexFixture f;
    CXmlReader& r = *f.reader.Get();
    r.MoveDataItem2(0);
    CDataTimeStampPair* pair = nullptr;
    EXPECT_EQ(RV_ERROR_NOT_FOUND, r.GetNextDataItem(pair));

    ASSERT_EQ(RV_OK, f.ParseModules(Module("layout", "<layout type=\"1\" timestamp=\"1.000\" />"
                                                     "<layout type=\"2\" timestamp=\"3.000\" />")));
    LogCapture capture;
    r.MoveDataItem2(3000);
    EXPECT_EQ((Timeline{{3000, DATA_LAYOUT}}), f.Drain());
    EXPECT_EQ(0u, capture.Count("Assert failed: false"));
    r.MoveDataItem2(2000);
    EXPECT_EQ((Timeline{{3000, DATA_LAYOUT}}), f.Drain());
    EXPECT_EQ(1u, capture.Count("Assert failed: false"));
    r.MoveDataItem2(5000);
    EXPECT_TRUE(f.Drain().empty());
    r.MoveDataItem2(0xFFFFFFFF);
    EXPECT_TRUE(f.Drain().empty());
}
