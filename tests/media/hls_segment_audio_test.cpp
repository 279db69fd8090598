#include "media/hls_segment_audio.h"

#include <gtest/gtest.h>

#include <string>

TEST(HlsSegmentAudioTest, APesBecomesOneTagPerAdtsFrame)
{
    EXPECT_EQ(1920, get_aac_frame_duration_http(3 << 2));
    EXPECT_EQ(2089, get_aac_frame_duration_http(4 << 2));
    EXPECT_EQ(4179, get_aac_frame_duration_http(7 << 2));
    EXPECT_EQ(0, get_aac_frame_duration_http(13 << 2));

    // Seven 44.1 kHz frames of 20 bytes, with noise and a zero-length
    // header before them.
    auto frame = [](size_t length) {
        std::string f = {'\xFF', '\xF1', '\x50', '\x80', static_cast<char>(length >> 3),
                         static_cast<char>((length & 7) << 5), '\xFC'};
        return f + std::string(length - 7, '\x21');
    };
    std::string pes = "\x01\x02";
    pes += std::string("\xFF\xF1\x50\x80\x00\x00\xFC\x00", 8);
    for (int i = 0; i < 7; ++i) {
        pes += frame(20);
    }
    std::list<CSmartPointer<CTsTag>> tags;
    GetAudioPackage(pes, 90000, 15000, tags);
    ASSERT_EQ(7u, tags.size());
    LONGLONG expected = 90000;
    // The zero-length header's duration counts too: 8 × 2089 / 7 apart.
    const LONGLONG step = 8 * 2089 / 7;
    for (const CSmartPointer<CTsTag>& tag : tags) {
        EXPECT_EQ(TS_TAG_AAC, tag->GetType());
        EXPECT_EQ(expected, tag->GetTimeStamp());
        EXPECT_EQ(frame(20), tag->GetData()->FlattenPackage());
        expected += step;
    }

    tags.clear();
    GetAudioPackage(std::string(64, '\x10'), 0, 1000, tags);
    EXPECT_TRUE(tags.empty());

    // Frames with a CRC (protection bit clear) are frames as well.
    std::string protectedFrame = frame(20);
    protectedFrame[1] = '\xF0';
    GetAudioPackage(protectedFrame + protectedFrame, 0, 0, tags);
    EXPECT_EQ(2u, tags.size());
}
