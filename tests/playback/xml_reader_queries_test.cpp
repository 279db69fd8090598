#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <memory>
#include <string>

#include "playback/index/xml_reader.h"
#include "tests/playback/record_index_fixture.h"

namespace {

std::string QueryPage(DWORD id, const char* start, const char* stop)
{
    const std::string n = std::to_string(id);
    return "<page id = \"" + n + "\" title=\"P" + n + "\" content=\"p" + n + ".swf\" thumb=\"t" + n +
           ".jpg\" height = \"600\" width = \"800\" starttimestamp =\"" + start + "\" speedup=\"false\" step=\"0\" " +
           " stoptimestamp=\"" + stop + "\" />";
}

// Document 5 at 10 s with page 1 from 10 s to 60 s and page 2 from 60 s to
// 120 s; layouts at 10 s and 50 s, annotations at 30 s and 65 s, a camera
// size at 5 s and a photo from 20 s to 50 s.
class TimelineQueryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string modules =
            "<module name =\"document\"><document name =\"D\" id = \"5\" type= \"2\" timestamp = \"10.000\">" +
            QueryPage(1, "10.000", "60.000") + QueryPage(2, "60.000", "120.000") + "</document></module>" +
            Module("layout", "<layout type=\"1\" timestamp=\"10.000\" /><layout type=\"2\" timestamp=\"50.000\" />") +
            Module("annotation", "<command timestamp=\"30.000\"><a/></command><command timestamp=\"65.000\"><b/>"
                                 "</command>") +
            Module("videoparam", "<videoparam timestamp=\"5.000\" width=\"320\" height=\"240\" fps=\"15\" />") +
            Module("photo", "<photo file=\"ph.jpg\" width =\"10\" height=\"10\" starttime=\"20.000\" "
                            "stoptime=\"50.000\"/>");
        ASSERT_EQ(RV_OK, f.ParseModules(modules, Header("novideo=\"true\" annofile=\"anno.xml\"")));
    }

    // Seeks and drains the first few records.
    Timeline SeekAndTake(DWORD dwTimeStamp, size_t count, CDataTimeStampPair*& pDoc)
    {
        f.reader->SetDataItemTimeStamp(dwTimeStamp, pDoc);
        Timeline timeline = f.Drain();
        timeline.resize(std::min(count, timeline.size()));
        return timeline;
    }

    RecordIndexFixture f;
};

}  // namespace

TEST_F(TimelineQueryTest, SeekLandsOnThePageInForceWithItsDocument)
{
    CDataTimeStampPair* pDoc = nullptr;
    EXPECT_EQ((Timeline{{5000, DATA_VIDEO_PARAM}, {20000, DATA_PHOTO}, {10000, DATA_PAGE}, {10000, DATA_LAYOUT}}),
              SeekAndTake(30000, 4, pDoc));
    ASSERT_NE(nullptr, pDoc);
    EXPECT_EQ(5u, pDoc->m_pData->m_dwID);

    // Less than half a second of page 1 is left: page 2 it is. The camera
    // size in force comes first after every seek.
    pDoc = nullptr;
    EXPECT_EQ((Timeline{{5000, DATA_VIDEO_PARAM}, {60000, DATA_PAGE}, {65000, DATA_ANNOTATION}}),
              SeekAndTake(59600, 3, pDoc));
    ASSERT_NE(nullptr, pDoc);
    EXPECT_EQ(5u, pDoc->m_pData->m_dwID);

    // 0 and the end leave pDoc as the caller set it.
    CDataTimeStampPair marker;
    pDoc = &marker;
    EXPECT_EQ((Timeline{{5000, DATA_VIDEO_PARAM}, {10000, DATA_DOCUMENT}}), SeekAndTake(0, 2, pDoc));
    EXPECT_EQ(&marker, pDoc);
    EXPECT_TRUE(SeekAndTake(0xFFFFFFFF, 1, pDoc).empty());
    EXPECT_EQ(&marker, pDoc);

    // Past the last page: the cursor goes to the end, no document.
    EXPECT_EQ((Timeline{{5000, DATA_VIDEO_PARAM}}), SeekAndTake(119800, 2, pDoc));
    EXPECT_EQ(nullptr, pDoc);
}

TEST_F(TimelineQueryTest, ThingsInForceAtATime)
{
    CXmlReader& r = *f.reader.Get();
    std::list<CDataTimeStampPair*> items;
    DWORD dwDocID = 0;
    r.GetPageAnnoList(items, 66000, dwDocID);
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ(static_cast<DWORD>(DATA_DOCUMENT), items.front()->m_pData->m_dwType);
    EXPECT_EQ(5u, items.front()->m_pData->m_dwID);
    EXPECT_EQ(static_cast<DWORD>(DATA_PAGE), (*std::next(items.begin()))->m_pData->m_dwType);
    EXPECT_EQ(2u, (*std::next(items.begin()))->m_pData->m_dwID);
    EXPECT_EQ(65000u, items.back()->m_dwStart);
    EXPECT_EQ(5u, dwDocID);
    items.clear();
    r.GetPageAnnoList(items, 0, dwDocID);
    EXPECT_TRUE(items.empty());

    r.GetCurLayoutSetList(items, 30000);
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(1u, items.front()->m_pData->m_dwID);
    r.GetCurLayoutSetList(items, 5000);
    EXPECT_EQ(1u, items.size());

    std::string content = "unchanged";
    EXPECT_EQ(RV_OK, r.GetLastPage(60000, content));
    EXPECT_EQ("p2.swf", content);
    EXPECT_EQ(RV_ERROR_NOT_FOUND, r.GetLastPage(5000, content));
    EXPECT_EQ("p2.swf", content);

    std::list<CPageTimeStampPair> pages;
    r.GetPageList(pages, 70000);
    ASSERT_EQ(1u, pages.size());
    EXPECT_EQ(2u, pages.front().m_dwPageID);
    EXPECT_EQ(5u, pages.front().m_dwDocID);
    EXPECT_EQ(60000u, pages.front().m_dwTimeStamp);
    EXPECT_EQ("p2.swf", pages.front().m_strContent);
    pages.clear();
    r.GetPageList(pages, 0);
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(1u, pages.front().m_dwPageID);

    std::list<CDocumentInfo*> docs;
    r.GetDocs(docs);
    ASSERT_EQ(1u, docs.size());
    std::unique_ptr<CDocumentInfo> doc(docs.front());
    EXPECT_EQ("D", doc->m_strName);
    EXPECT_EQ(2, doc->m_nType);
    ASSERT_EQ(2, doc->m_wPageNum);
    EXPECT_EQ(800u, doc->m_Pages[1].m_dwWidth);
}

TEST_F(TimelineQueryTest, FilesTheRecordingNeeds)
{
    std::list<std::string> files;
    f.reader->GetPageURL(files);
    EXPECT_EQ((std::list<std::string>{"anno.xml", "p1.swf", "t1.jpg", "ph.jpg", "p2.swf", "t2.jpg"}), files);

    files.clear();
    f.reader->GetPageURL(files, 0, 30000);
    EXPECT_EQ((std::list<std::string>{"anno.xml", "p1.swf"}), files);
    files.clear();
    f.reader->GetPageURL(files, 30000, 130000);
    EXPECT_EQ((std::list<std::string>{"p2.swf"}), files);
}

TEST(TimelineQueries, PageShownTwiceIsListedOnce)
{
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.ParseModules(Module("document", "<document name =\"D\" id = \"5\" type= \"2\" timestamp = \"0.000\">" +
                                                           QueryPage(1, "0.000", "10.000") + QueryPage(2, "10.000", "20.000") +
                                                           QueryPage(1, "20.000", "30.000") + "</document>")));
    std::list<std::string> files;
    f.reader->GetPageURL(files);
    EXPECT_EQ((std::list<std::string>{"p1.swf", "t1.jpg", "p2.swf", "t2.jpg"}), files);
    std::list<CDocumentInfo*> docs;
    f.reader->GetDocs(docs);
    ASSERT_EQ(1u, docs.size());
    EXPECT_EQ(2, docs.front()->m_wPageNum);
    delete docs.front();
}

TEST(TimelineQueries, SeekIntoAScreenShare)
{
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK,
              f.ParseModules(Module("document", "<document name =\"D\" id = \"5\" type= \"2\" timestamp = \"0.000\">" +
                                                    QueryPage(1, "0.000", "10.000") + "</document>") +
                                 Module("as", "<screen width=\"1280\" height=\"720\" fps=\"5\" timestamp=\"20.000\" "
                                              "stop=\"40.000\"/>") +
                                 Module("videoparam", "<videoparam timestamp=\"5.000\" width=\"320\" height=\"240\" />"
                                                      "<videoparam timestamp=\"22.000\" width=\"352\" height=\"288\" />"),
                             Header("novideo=\"true\" videowidth=\"640\" videoheight=\"480\"")));
    CXmlReader& r = *f.reader.Get();
    CDataTimeStampPair* pDoc = nullptr;
    r.SetDataItemTimeStamp(25000, pDoc);
    EXPECT_EQ(nullptr, pDoc);
    // The share start first, then the camera size in force, then the
    // records from the share on.
    EXPECT_EQ((Timeline{{20000, DATA_AS_START},
                        {22000, DATA_VIDEO_PARAM},
                        {22000, DATA_VIDEO_PARAM},
                        {39999, DATA_AS_STOP}}),
              f.Drain());

    // After the share, a camera size set during it does not count.
    r.SetDataItemTimeStamp(45000, pDoc);
    CDataTimeStampPair* pair = nullptr;
    ASSERT_EQ(RV_OK, r.GetNextDataItem(pair));
    EXPECT_EQ(5000u, pair->m_dwStart);

    DWORD width = 0;
    EXPECT_TRUE(r.IsInAS(20000, 1, &width));
    EXPECT_EQ(1280u, width);
    EXPECT_FALSE(r.IsInAS(39999, 1, nullptr));
    EXPECT_EQ(720u, r.GetVideoHeight(0, 30000));
    EXPECT_EQ(480u, r.GetVideoHeight(1, 30000));
    EXPECT_EQ(640u, r.GetVideoWidth(0, 45000));
    EXPECT_TRUE(r.HaveVideo(0, 45000));
    EXPECT_FALSE(r.HaveVideo(1, 30000));
}

TEST(TimelineQueries, SubRecordingAtATime)
{
    RecordIndexFixture f;
    ASSERT_EQ(RV_OK, f.ParseModules(Module("multirecord",
                                           "<multirecord starttimestamp=\"0.000\" stoptimestamp=\"10.000\" "
                                           "multimedia=\"1.flv\"><videokeys><videokey timestamp=\"0.000\" "
                                           "filepos = \"13\" isconfig=\"1\"/></videokeys></multirecord>"
                                           "<multirecord starttimestamp=\"10.000\" stoptimestamp=\"20.000\" "
                                           "multimedia=\"2.flv\"/>"),
                                    "duration=\"20.000\" ver=\"2\""));
    CXmlReader& r = *f.reader.Get();
    int index = -1;
    CSmartPointer<CSubRecord> record = r.QuerySubRecordByTimeStamp(10000, &index);
    ASSERT_TRUE(record.Get());
    EXPECT_EQ("1.flv", record->GetRecordFile());
    EXPECT_EQ(0, index);
    EXPECT_FALSE(r.SubHaveVideo(10000));
    EXPECT_TRUE(r.SubHaveVideo(9999));
    record = r.QuerySubRecordByTimeStamp(20000, &index);
    EXPECT_EQ(1, index);
    EXPECT_FALSE(r.SubHaveVideo(20000));
    index = 7;
    EXPECT_FALSE(r.QuerySubRecordByTimeStamp(20001, &index).Get());
    EXPECT_EQ(7, index);
}
