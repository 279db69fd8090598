// Event records: what the recorder keeps of them and where it writes them.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/data_package.h"
#include "recorder/std_flv_recorder.h"
#include "tests/media/flv_test_util.h"
#include "tests/recorder/recorder_feed.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

class StdFlvRecorderEventsTest : public ::testing::Test
{
protected:
    void Start(DWORD minutes = 0)
    {
        ASSERT_EQ(RV_OK, recorder.Start("", "", dir / "rec/a.xml", 320, 240, audio, FALSE, minutes));
    }
    // Audio at media time t moves the record clock to t - 1000.
    void AudioAt(DWORD time)
    {
        CInputPackage frame(AdtsFrame(std::string(20, 'a')));
        EXPECT_EQ(RV_OK, recorder.RecordRawMP3(time, frame.Get(), 0));
    }
    int Event(DWORD time, DWORD type, DWORD id, const std::string& info, const std::string& data = "")
    {
        CDataInfo record;
        record.m_dwType = type;
        record.m_dwID = id;
        record.m_strInfo = info;
        return Raw(time, record, data);
    }
    int Page(DWORD time, DWORD id, const std::string& swf = "swf bytes")
    {
        CPageDataInfo page;
        page.m_dwType = DATA_PAGE;
        page.m_dwID = id;
        page.m_strInfo = "page " + std::to_string(id);
        page.m_dwWidth = 800;
        page.m_dwHeight = 600;
        return Raw(time, page, swf);
    }
    int Raw(DWORD time, CDataInfo& record, const std::string& data)
    {
        CInputPackage package(data);
        return recorder.RecordRawData(time, package.Get(), &record);
    }
    std::string Stopped(const std::string& file)
    {
        EXPECT_EQ(RV_OK, recorder.Stop());
        return ReadWholeFile(dir / ("rec/" + file));
    }
    static bool Has(const std::string& text, const std::string& part)
    {
        return text.find(part) != std::string::npos;
    }

    TempFolder dir;
    AudioPriority audio;
    CSTDFLVRecorder recorder;
};

}  // namespace

TEST_F(StdFlvRecorderEventsTest, DocumentsAndPagesBecomeTheDocumentModuleAndPageFiles)
{
    Start();
    CDataPackage none;
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, CSTDFLVRecorder().RecordRawData(0, none, nullptr));
    EXPECT_EQ(RV_OK, Page(500, 7));          // before any media and any document: time 0
    AudioAt(1000);
    AudioAt(3000);
    EXPECT_EQ(RV_OK, Event(3000, DATA_DOCUMENT, 1, "intro"));  // goes in front of page 7
    EXPECT_EQ(RV_OK, Page(3000, 3));
    EXPECT_EQ(RV_OK, Page(3000, 3));          // repeated: once
    AudioAt(5000);
    EXPECT_EQ(RV_OK, Event(5000, DATA_DOCUMENT, 9, "never shown"));
    EXPECT_EQ(RV_OK, Event(5000, DATA_DOCUMENT, 2, "slides"));  // replaces 9
    EXPECT_EQ(RV_OK, Page(5000, 3, "other bytes"));   // page 3 of document 2
    AudioAt(6000);
    EXPECT_EQ(RV_OK, Event(6000, DATA_DOCUMENT_CLOSE, 2, ""));
    AudioAt(9000);
    recorder.UpdatePageInfo(2, 3, "renamed", 1);
    const std::string index = Stopped("a.xml");

    EXPECT_TRUE(Has(index,
                    "<module name =\"document\"><document name =\"intro\" id = \"1\" type= \"0\" timestamp = \"2.000\">"
                    "<page id = \"7\" title=\"page 7\"   content =\"4294967295_7.swf\" height = \"600\" width = \"800\" "
                    "starttimestamp =\"2.000\" speedup=\"false\" step=\"0\"  stoptimestamp=\"2.000\" />"))
        << index;
    EXPECT_TRUE(Has(index, "<document name =\"slides\" id = \"2\" type= \"0\" timestamp = \"4.000\">"
                           "<page id = \"3\" title=\"renamed\"   content =\"2_3.swf\""))
        << index;
    // The last page ends when its document closed.
    EXPECT_TRUE(Has(index, "step=\"0\"  stoptimestamp=\"5.000\" /></document></module>")) << index;
    EXPECT_FALSE(Has(index, "never shown"));
    EXPECT_EQ("swf bytes", ReadWholeFile(dir / "rec/1_3.swf"));
    EXPECT_EQ("other bytes", ReadWholeFile(dir / "rec/2_3.swf"));
}

TEST_F(StdFlvRecorderEventsTest, AnnotationsFollowTheirPageAndFreePenPartsJoin)
{
    Start();
    AudioAt(1000);
    AudioAt(11000);
    EXPECT_EQ(RV_OK, Event(11000, DATA_DOCUMENT, 1, "d"));
    EXPECT_EQ(RV_OK, Page(11000, 2));
    AudioAt(11200);
    const std::string pointer = "<command type=\"9\" timestamp=\"0\" x=\"1\"></command>";
    EXPECT_EQ(RV_OK, Event(11200, DATA_ANNOTATION, 0, pointer + "<command type=\"3\" timestamp=\"77\"></command>"));
    AudioAt(11800);
    EXPECT_EQ(RV_OK, Event(11800, DATA_ANNOTATION, 0, pointer));  // within a second: dropped
    AudioAt(12600);
    EXPECT_EQ(RV_OK, Event(12600, DATA_ANNOTATION, 0, pointer));
    LogCapture capture;
    EXPECT_EQ(RV_OK, Event(12600, DATA_ANNOTATION, 0, "<command type=\"3\"></command>"));  // no time: dropped
    const auto pen = [&](const std::string& flag, const std::string& point) {
        return Event(12600, DATA_ANNOTATION, 0,
                     "<command type=\"2\" flag=\"" + flag + "\" timestamp=\"1\"><p>" + point + "</p></command>");
    };
    EXPECT_EQ(RV_OK, pen("end", "0"));
    EXPECT_EQ(1u, CountAssertions(capture, "std_flv_recorder_texts.cpp", "!m_strFreePen.empty()"));
    EXPECT_EQ(RV_OK, pen("begin", "1"));
    EXPECT_EQ(RV_OK, pen("middle", "2"));
    EXPECT_EQ(RV_OK, pen("middle", "3"));
    EXPECT_EQ(RV_OK, pen("end", "4"));
    const std::string anno = Stopped("anno.xml");
    const std::string page = " documentid=\"1\" pageid=\"2\" ";
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"annotation\">"
              "<command type=\"9\"  timestamp=\"10.500\"" + page + " x=\"1\"></command>"
              "<command type=\"3\"  timestamp=\"10.500\"" + page + "></command>"
              "<command type=\"9\"  timestamp=\"11.600\"" + page + " x=\"1\"></command>"
              "<command type=\"2\"   timestamp=\"11.600\"" + page + "><p>1</p><p>2</p><p>3</p><p>4</p></command>"
              "</module>",
              anno);
    EXPECT_TRUE(Has(ReadWholeFile(dir / "rec/a.xml"), " annofile=\"anno.xml\""));
}

TEST_F(StdFlvRecorderEventsTest, TextsAreStampedWithTheRecordTime)
{
    Start();
    EXPECT_EQ(RV_OK, Event(1000, DATA_ACTION, 0, "<command type=\"click\" />"));  // no page yet
    AudioAt(1000);
    AudioAt(13500);
    EXPECT_EQ(RV_OK, Event(13500, DATA_DOCUMENT, 1, "d"));
    EXPECT_EQ(RV_OK, Page(13500, 2));
    EXPECT_EQ(RV_OK, Event(13500, DATA_VOTE, 0, "<vote id=\"v1\" timestamp=\"5\"/>"));
    EXPECT_EQ(RV_OK, Event(13500, DATA_SURVEY, 0, "<survey timestamp=\"5\"/>"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Event(13500, DATA_VOTE, 0, "<vote/>"));
    EXPECT_EQ(RV_OK, Event(13500, DATA_ACTION, 0, "<command type=\"click\" frameIdx=\"3\" />"));
    EXPECT_EQ(RV_OK, Event(13500, DATA_LOTTERY, 4, "a<b"));
    EXPECT_EQ(RV_OK, Event(13500, DATA_LAYOUT, 2, ""));
    EXPECT_EQ(RV_OK, Event(13500, DATA_BROWSER_URL, 0, "http://h/" + std::string(503, 'x')));
    EXPECT_EQ(RV_OK, Event(13500, DATA_BROWSER_URL, 0, "http://h/" + std::string(504, 'y')));
    EXPECT_EQ(RV_OK, Event(13500, DATA_LIVETEXT, 0, "plain ]]> text"));
    EXPECT_EQ(RV_OK, Event(13500, DATA_LIVETEXT, 0, "<ems lang=\"en\"><![CDATA[hello]]></ems>"));
    const std::string index = Stopped("a.xml");
    for (const std::string& part : {
             std::string("<module name=\"vote\"><vote id=\"v1\"  timestamp=\"12.500 \"/></module>"),
             std::string("<module name=\"survey\"><survey  timestamp=\"12.500\"/></module>"),
             std::string("<module name=\"document action\"><command type=\"click\" frameIdx=\"3\"  "
                         "timestamp=\"12.500\" documentid=\"1\" pageid=\"2\"/></module>"),
             std::string("<module name=\"lottery\"><lottery cmd=\"4\" timestamp =\"12.500\" info=\"a&lt;b\" />"),
             std::string("<module name=\"layout\"><layout type=\"2\" timestamp=\"12.500\" /></module>"),
             std::string("<url timestamp=\"12.500\"><![CDATA[http://h/" + std::string(503, 'x') + "]]></url></module>"),
         }) {
        EXPECT_TRUE(Has(index, part)) << part << "\n" << index;
    }
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><LiveText>"
              "<LiveTextItem timestamp=\"12500\"><![CDATA[plain ]]]]><![CDATA[> text]]></LiveTextItem>"
              "<LiveTextItem timestamp=\"12500\" lang=\"en\"><![CDATA[hello]]></LiveTextItem></LiveText>",
              ReadWholeFile(dir / "rec/livetext.xml"));
}

TEST_F(StdFlvRecorderEventsTest, ChatGroupsWithinASecondAndPhotosAreStoredOnce)
{
    Start();
    AudioAt(1000);
    for (DWORD time : {2000u, 2999u, 3000u}) {
        AudioAt(time);
        EXPECT_EQ(RV_OK, Event(time, DATA_CHAT, 0, "<ems>m" + std::to_string(time) + "</ems>"));
    }
    EXPECT_EQ(RV_OK, Event(3000, DATA_CHAT, 0, "<chatcensor id=\"1\"/>"));
    CPhotoData photo;
    photo.m_dwType = DATA_PHOTO;
    photo.m_wWidth = 640;
    photo.m_wHeight = 480;
    EXPECT_EQ(RV_OK, Raw(3000, photo, "jpeg A"));
    EXPECT_EQ(RV_OK, Raw(3000, photo, "jpeg A"));  // still shown: nothing new
    AudioAt(5000);
    EXPECT_EQ(RV_OK, Raw(5000, photo, "jpeg B"));
    AudioAt(7000);
    EXPECT_EQ(RV_OK, Raw(7000, photo, "jpeg A"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Raw(7000, photo, ""));
    const std::string index = Stopped("a.xml");

    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"chat\">"
              "<chat timestamp=\"1.000\"><ems>m2000</ems><ems>m2999</ems></chat>"
              "<chat timestamp=\"2.000\"><ems>m3000</ems></chat></module>",
              ReadWholeFile(dir / "rec/chat.xml"));
    EXPECT_TRUE(Has(ReadWholeFile(dir / "rec/chatdel.xml"), "<chat timestamp=\"2.000\"><chatcensor id=\"1\"/></chat>"));
    EXPECT_TRUE(Has(index, " chatfile=\"chat.xml\" chatdel=\"chatdel.xml\">"));
    EXPECT_EQ("jpeg A", ReadWholeFile(dir / "rec/photo0.jpg"));
    EXPECT_EQ("jpeg B", ReadWholeFile(dir / "rec/photo1.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "rec/photo2.jpg"));
    EXPECT_TRUE(Has(index, "<module name=\"photo\">"
                           "<photo file=\"photo0.jpg\" width =\"640\" height=\"480\" starttime=\"3.000\" stoptime=\"0.000\"/>"
                           "<photo file=\"photo1.jpg\" width =\"640\" height=\"480\" starttime=\"5.000\" stoptime=\"0.000\"/>"
                           "<photo file=\"photo0.jpg\" width =\"640\" height=\"480\" starttime=\"7.000\" stoptime=\"0.000\"/>"
                           "</module>"))
        << index;
}

TEST_F(StdFlvRecorderEventsTest, ClearAVGoesBackToThePageStartAndDropsLaterSegments)
{
    Start(1);
    EXPECT_EQ(RV_OK, recorder.ClearAV(CSTDFLVRecorder::OS_NONE, CSTDFLVRecorder::OS_NONE, 1000));  // no page
    AudioAt(1000);
    AudioAt(11000);
    EXPECT_EQ(RV_OK, Event(11000, DATA_DOCUMENT, 1, "d"));
    EXPECT_EQ(RV_OK, Page(11000, 2));
    // Audio-only segments close after a minute: two more open by 131 s.
    for (DWORD time = 12000; time <= 131000; time += 1000) {
        AudioAt(time);
    }
    size_t segments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "rec")) {
        segments += entry.path().extension() == ".grf" ? 1 : 0;
    }
    EXPECT_EQ(3u, segments);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.ClearAV(1, 2, 131000));
    EXPECT_EQ(RV_OK, recorder.ClearAV(CSTDFLVRecorder::OS_NONE, CSTDFLVRecorder::OS_NONE, 131000));
    EXPECT_EQ(10u, recorder.GetRecordTime());
    segments = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "rec")) {
        segments += entry.path().extension() == ".grf" ? 1 : 0;
    }
    EXPECT_EQ(1u, segments);
    // The recording goes on from the page's time.
    AudioAt(132000);
    EXPECT_EQ(11u, recorder.GetRecordTime());
    const std::string index = Stopped("a.xml");
    // Stopped: no page to go back to.
    EXPECT_EQ(RV_OK, recorder.ClearAV(CSTDFLVRecorder::OS_NONE, CSTDFLVRecorder::OS_NONE, 140000));
    EXPECT_TRUE(Has(index, "<multirecord starttimestamp=\"0.000\" stoptimestamp=\"11.000\"")) << index;
    EXPECT_FALSE(Has(index, "starttimestamp=\"60.")) << index;
}
