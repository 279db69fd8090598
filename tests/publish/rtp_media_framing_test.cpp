#include "publish/rtp_media_framing.h"

#include <gtest/gtest.h>

#include "publish/adts_frame.h"
#include "publish/annexb_nalu.h"
#include "tests/support/hex.h"

namespace {

std::string Frame(size_t len)
{
    return std::string(len, '\x5a');
}

std::string SentAudio(const RtpAudioFields& fields, const std::string& frame)
{
    return BuildAudioMessage(fields, reinterpret_cast<const BYTE*>(frame.data()), static_cast<DWORD>(frame.size()));
}

} // namespace

TEST(RtpMediaFramingTest, AacMessageHeaderAndExtensionWord)
{
    struct Case
    {
        DWORD sequence;
        WORD level;
        size_t frameLen;
        const char* head; // tag byte, RTP header, extension word
    } cases[] = {
        // level 0 goes out as 1
        {0, 0, 3, "af" "9069" "0000" "000003e8" "11223344" "00030001"},
        {7, 9, 3, "af" "9069" "0007" "000003e8" "11223344" "00030009"},
        // the frame length keeps its low 16 bits; the sequence its low 16
        {65536, 5, 70000, "af" "9069" "0000" "000003e8" "11223344" "11700005"},
    };
    for (const Case& c : cases) {
        RtpAudioFields fields;
        fields.dwSequence = c.sequence;
        fields.dwMediaTime = 1000;
        fields.dwSsrc = 0x11223344;
        fields.wLevel = c.level;
        const std::string body = SentAudio(fields, Frame(c.frameLen));
        EXPECT_EQ(c.head, Hex(body.substr(0, 17))) << c.sequence;
        EXPECT_EQ(17 + c.frameLen, body.size());
    }
}

TEST(RtpMediaFramingTest, SpeexMessageCountsItsClockAndCarriesTheMediaTime)
{
    RtpAudioFields fields;
    fields.bIsAac = false;
    fields.dwMediaTime = 0x01020304;
    fields.dwSsrc = 7;
    fields.wLevel = 3;
    // First packet: sequence and RTP time stamp 0, the time word the media time.
    EXPECT_EQ("b6" "d061" "0000" "00000000" "00000007" "00020003" "04030201" "5a5a",
              Hex(SentAudio(fields, Frame(2))));
    // The RTP clock grows by 960 per packet and wraps with the counter.
    fields.dwSequence = 65537;
    EXPECT_EQ("b6" "d061" "0001" "03c003c0", Hex(SentAudio(fields, Frame(2)).substr(0, 9)));
}

TEST(RtpMediaFramingTest, VideoFrameAndConfigurationLayouts)
{
    const std::string units("\x00\x00\x00\x01\x65", 5);
    EXPECT_EQ("1701000000" "8062" "0002" "00000064" "0000002a" "0000000165",
              Hex(BuildVideoFrameMessage(true, 2, 100, 42, reinterpret_cast<const BYTE*>(units.data()), 5)));
    EXPECT_EQ("27", Hex(BuildVideoFrameMessage(false, 2, 100, 42, reinterpret_cast<const BYTE*>(units.data()), 5)
                            .substr(0, 1)));
    EXPECT_EQ("1700000000" "8002" "e001" "0ff0" "0300" "abcdef", Hex(BuildVideoConfigMessage(640, 480, 15, "\xab\xcd\xef")));
    EXPECT_EQ("0000", Hex(BuildVideoConfigMessage(640, 480, 0, "x").substr(9, 2)));
}

TEST(RtpMediaFramingTest, ReadsReceivedVoices)
{
    struct Case
    {
        const char* name;
        std::string body;
        RtpVoicePacket::Status status;
        unsigned int payloadType;
        DWORD channel;
        WORD level;
        DWORD timeWord;
        const char* frame;
    } cases[] = {
        // AAC: one packet-type byte before the RTP header
        {"aac", std::string("\xaf\x01" "\x90\x69\x00\x05" "\0\0\0\0" "\0\0\0\x09" "\x30\x00\x00\x07" "ff", 20),
         RtpVoicePacket::kOk, 105, 3, 7, 0, "ff"},
        {"speex", std::string("\xb6" "\xd0\x61\x00\x05" "\0\0\0\0" "\0\0\0\x09" "\x10\x00\x00\x02" "\x01\0\0\0" "s", 22),
         RtpVoicePacket::kOk, 97, 1, 2, 1, "s"},
        {"no extension: channel 0", std::string("\xb6" "\x80\x61\x00\x05" "\0\0\0\0" "\0\0\0\x09" "s", 14),
         RtpVoicePacket::kOk, 97, 0, 0, 0, "s"},
        {"version 1", std::string("\xb6" "\x40\x61\x00\x05" "\0\0\0\0" "\0\0\0\x09" "s", 14),
         RtpVoicePacket::kBadVersion, 97, 0, 0, 0, ""},
        {"mp3", std::string("\x2f" "\x80\x61", 3), RtpVoicePacket::kUnknownFormat, 0, 0, 0, 0, ""},
        {"cut inside the header", std::string("\xb6" "\x80\x61", 3), RtpVoicePacket::kShort, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const RtpVoicePacket packet = ParseVoiceMessage(c.body);
        EXPECT_EQ(c.status, packet.status) << c.name;
        if (packet.status != RtpVoicePacket::kOk) {
            continue;
        }
        EXPECT_EQ(c.payloadType, packet.payloadType) << c.name;
        EXPECT_EQ(5, packet.sequence) << c.name;
        EXPECT_EQ(9u, packet.ssrc) << c.name;
        EXPECT_EQ(c.channel, packet.channelId) << c.name;
        EXPECT_EQ(c.level, packet.level) << c.name;
        EXPECT_EQ(c.timeWord, packet.timeWord) << c.name;
        EXPECT_EQ(c.frame, packet.frame) << c.name;
    }
}

TEST(RtpMediaFramingTest, FindsNalUnitsBehindEitherStartCode)
{
    const std::string stream("\x00\x00\x00\x01\x67\x42\x00\x00\x01\x68\x00\x00\x00\x01\x65\x88", 16);
    const BYTE* data = reinterpret_cast<const BYTE*>(stream.data());
    DWORD begin = 0;
    DWORD size = 0;
    ASSERT_EQ(RV_OK, FindFirstNalu(data, 16, begin, size));
    EXPECT_EQ(4u, begin);
    EXPECT_EQ(2u, size);
    ASSERT_EQ(RV_OK, FindFirstNalu(data + 6, 10, begin, size));
    EXPECT_EQ(3u, begin);
    EXPECT_EQ(1u, size);
    ASSERT_EQ(RV_OK, FindFirstNalu(data + 10, 6, begin, size));
    EXPECT_EQ(2u, size);
    EXPECT_NE(RV_OK, FindFirstNalu(data + 4, 12, begin, size));
}

TEST(RtpMediaFramingTest, AdtsHeaderWithAndWithoutCrc)
{
    // 44100 Hz stereo LC, frame length 20
    const BYTE plain[] = {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x9F, 0xFC};
    const BYTE crc[] = {0xFF, 0xF0, 0x50, 0x80, 0x02, 0x9F, 0xFC};
    EXPECT_EQ(7u, AdtsHeaderLength(plain, 20));
    EXPECT_EQ(9u, AdtsHeaderLength(crc, 20));
    EXPECT_EQ(20u, AdtsFrameLength(plain, 20));
    EXPECT_EQ(0u, AdtsFrameLength(plain, 19));
    EXPECT_EQ(0u, AdtsHeaderLength(plain + 1, 6));
}
