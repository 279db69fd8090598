#include <gtest/gtest.h>

#include "recorder/record_event_xml.h"

TEST(RecordEventXmlTest, FirstDumpEventLeadsAndTimesAreRelativeToTheSegment)
{
    CRecordEventXml xml;
    ASSERT_EQ(RV_OK, xml.Init(60000));
    EXPECT_EQ(RV_OK, xml.AddEvent(61000, "<command id=\"v1\"/>", TRUE));
    EXPECT_EQ(RV_OK, xml.AddEvent(62000, "<content a=\"1\"/>", FALSE));
    EXPECT_EQ(RV_OK, xml.AddEvent(0, "<content b=\"2\"/>", FALSE));
    EXPECT_EQ(RV_ERROR_FAILURE, xml.AddEvent(59999, "<late/>", TRUE));
    EXPECT_EQ(RV_OK, xml.AddVideoKey(60500, 1234, 1));
    EXPECT_EQ(RV_ERROR_FAILURE, xml.AddVideoKey(1, 5, 0));
    EXPECT_TRUE(xml.HaveDumpEvent());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, xml.Init(70000));

    std::string out;
    ASSERT_EQ(RV_OK, xml.GetRecordXML(out, TRUE));
    EXPECT_EQ("<events>"
              "<event type=\"dump\" timestamp=\"2.000\" totaltimestamp=\"62.000\"><content a=\"1\"/></event>"
              "<event type=\"single\" timestamp=\"1.000\" totaltimestamp=\"61.000\"><command id=\"v1\"/></event>"
              "<event type=\"dump\" timestamp=\"0.000\" totaltimestamp=\"60.000\"><content b=\"2\"/></event>"
              "</events>"
              "<videokeys><videokey timestamp=\"0.500\" filepos = \"1234\" isconfig=\"1\"/></videokeys>",
              out);
    EXPECT_EQ(RV_OK, xml.Init(70000));
}

TEST(RecordEventXmlTest, SegmentWithoutVideoIsIndexedByAudio)
{
    CRecordEventXml xml;
    ASSERT_EQ(RV_OK, xml.Init(1000));
    EXPECT_EQ(RV_OK, xml.AddAudioIndex(12000, 99));
    std::string out;
    xml.GetRecordXML(out, FALSE);
    EXPECT_EQ("<audioindexs><audioindex timestamp=\"11.000\" filepos = \"99\" /></audioindexs>", out);

    CRecordEventXml empty;
    out.clear();
    empty.GetRecordXML(out, TRUE);
    EXPECT_EQ("<audioindexs></audioindexs>", out);
}
