// A full index in the recorder's forms, read by our substring reader and by
// python3's XML parser: both must give the same timeline.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "playback/index/xml_reader.h"
#include "tests/playback/record_index_fixture.h"
#include "tests/support/child_process.h"

namespace {

const char kHeader[] =
    "name =\"Weekly\" id=\"777\" starttime=\"2024-03-01 10:00:00\" duration=\"125.000\" "
    "endtime=\"2024-03-01 10:02:05\" avstarttime=\"2024-03-01 10:00:00\" storage=\"1000\" kbps=\"64.000\" "
    "flv=\"main.flv\" flvstarttimestamp=\"0.250\" flvstoptime=\"125.000\" novideo=\"false\" videoheight=\"480\" "
    "videowidth=\"640\" audiocodec=\"10\"  livetextfile=\"livetext.xml\" annofile=\"anno.xml\" chatfile=\"chat.xml\"";

const char kModules[] =
    "<module name=\"animationsetting\"><docpage docid=\"11\" pageid=\"1\"><slide id=\"s1\"><step n=\"1\"/></slide>"
    "</docpage></module>"
    "<module name =\"document\"><document name =\"Intro &amp; goals\" id = \"11\" type= \"3\" timestamp = \"1.000\">"
    "<page id = \"1\" title=\"One\"  content=\"p1.swf\" thumb=\"t1.jpg\" height = \"600\" width = \"800\" "
    "starttimestamp =\"1.000\" speedup=\"false\" step=\"0\"  stoptimestamp=\"30.500\" />"
    "<page id = \"2\" title=\"Two\" content=\"p2.swf\" height = \"600\" width = \"800\" starttimestamp =\"30.500\" "
    "speedup=\"true\" step=\"2\"  stoptimestamp=\"60.000\" /></document> "
    "<document name =\"Second\" id = \"12\" type= \"3\" timestamp = \"60.000\">"
    "<page id = \"1\"  content=\"q1.swf\" height = \"600\" width = \"800\" starttimestamp =\"60.000\" "
    "speedup=\"false\" step=\"0\"  stoptimestamp=\"125.000\" /></document></module>"
    "<module name=\"document action\"><command timestamp=\"31.250\" documentid=\"11\" pageid=\"2\" frameIdx=\"1\"/>"
    "</module>"
    "<module name=\"vote\"><command timestamp=\"40.000\" id=\"1\"><vote><item text=\"a\"/></vote></command></module>"
    "<module name=\"survey\"><command timestamp=\"41.001\"><survey/></command></module>"
    "<module name=\"lottery\"><lottery cmd=\"1\" timestamp =\"45.500\" info=\"lucky\" /></module>"
    "<module name=\"layout\"><layout type=\"2\" timestamp=\"50.125\" /><layout type=\"3\" timestamp=\"60.000\" />"
    "</module>"
    "<module name=\"browser\"><url timestamp=\"55.000\"><![CDATA[http://example.com/a?b=1&c=2]]></url></module>"
    "<module name=\"as\"><screen width=\"1280\" height=\"720\" fps=\"10\" timestamp=\"70.000\" stop=\"80.000\"/>"
    "<screen width=\"1280\" height=\"720\" fps=\"10\" timestamp=\"90.123\" stop=\"90.500\"/></module>"
    "<module name=\"videoparam\"><videoparam timestamp=\"5.000\" width=\"320\" height=\"240\" fps=\"15\" />"
    "<videoparam timestamp=\"75.000\" width=\"352\" height=\"288\" /></module>"
    "<module name=\"photo\"><photo file=\"ph1.jpg\" width =\"100\" height=\"80\" starttime=\"20.000\" "
    "stoptime=\"25.000\"/></module>"
    "<module name=\"recordpause\"><pause begin=\"2024-03-01 10:00:10\" end=\"2024-03-01 10:00:11\" /></module>"
    "<module name=\"annotation\"><command timestamp=\"32.000\" flag=\"begin\" documentid=\"11\" pageid=\"2\">"
    "<p>a</p></command><command timestamp=\"33.000\" flag=\"continue\"><p>b</p></command>"
    "<command timestamp=\"34.000\" flag=\"end\"><p>c</p></command>"
    "<command timestamp=\"35.000\" documentid=\"11\"><line x=\"1\"/></command></module>"
    "<module name=\"broadcast\"><broadcast timestamp=\"60.000\"><text>hello</text></broadcast></module>"
    "<module name=\"multirecord\"><multirecord starttimestamp=\"0.000\" stoptimestamp=\"60.000\" "
    "duration=\"60.000\" multimedia=\"seg1.flv\" filesize=\"1000\" havevideo=\"true\" ><videokeys>"
    "<videokey timestamp=\"0.000\" filepos = \"13\" isconfig=\"1\"/></videokeys></multirecord></module>"
    "<module name=\"videokey\"><videokey timestamp=\"0.000\" filepos = \"13\" isconfig=\"1\"/>"
    "<videokey timestamp=\"2.000\" filepos = \"5000\" isconfig=\"0\"/></module>";

const char kAnnoFile[] =
    "<module name=\"annotation\"><command timestamp=\"36.000\" documentid=\"11\" pageid=\"2\"><line/></command>"
    "<command timestamp=\"60.000\" documentid=\"12\" pageid=\"1\"><rect/></command></module>";

const char kChatFile[] =
    "<module name=\"chat\"><chat timestamp=\"12.500\"><ems>hi</ems></chat>"
    "<chat timestamp=\"60.000\"><ems>again</ems></chat></module>";

Timeline OracleTimeline(const std::string& path)
{
    std::string printed;
    EXPECT_TRUE(RunProgram({"python3", STROVIK_SOURCE_DIR "/tests/playback/record_index_oracle.py", path}, &printed));
    Timeline timeline;
    std::istringstream lines(printed);
    DWORD start = 0;
    DWORD type = 0;
    while (lines >> start >> type) {
        timeline.emplace_back(start, type);
    }
    return timeline;
}

}  // namespace

TEST(RecordIndexOracleTest, FullIndexGivesThePythonTimeline)
{
    RecordIndexFixture f;
    f.Write("anno.xml", std::string(kDeclaration) + kAnnoFile);
    f.Write("chat.xml", std::string(kDeclaration) + kChatFile);
    ASSERT_EQ(RV_OK, f.Parse(IndexText(kHeader, kModules)));

    const Timeline expected = OracleTimeline(f.IndexPath());
    ASSERT_EQ(27u, expected.size());
    EXPECT_EQ(expected, f.Drain());

    // What the oracle does not see: the texts travel verbatim.
    CXmlReader& r = *f.reader.Get();
    r.MoveDataItem2(55000);
    CDataTimeStampPair* pair = nullptr;
    ASSERT_EQ(RV_OK, r.GetNextDataItem(pair));
    EXPECT_EQ("http://example.com/a?b=1&c=2", pair->m_pData->m_strInfo);
    std::list<CDocumentInfo*> docs;
    r.GetDocs(docs);
    ASSERT_EQ(2u, docs.size());
    EXPECT_EQ("Intro &amp; goals", docs.front()->m_strName);
    EXPECT_EQ(std::string(kDeclaration) + "<slide id=\"s1\"><step n=\"1\"/></slide>",
              docs.front()->m_Pages[0].m_strPageXml);
    for (CDocumentInfo* doc : docs) {
        delete doc;
    }
}
