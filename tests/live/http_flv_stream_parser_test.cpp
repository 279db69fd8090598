/*
 * Tests the FLV parser by building streams byte by byte and comparing the tags it hands to its
 * sink. Header and FlvTag compose the input with Be, Push feeds it to the parser in one piece or
 * many, and Collector flattens each body it receives into a Tag that compares by value. The parser
 * keeps its position between Push calls, so a stream cut anywhere must yield the same tags. The
 * expected timestamps and deltas are written out by hand, or taken from a run over the whole
 * stream.
 */
#include "live/cdn/http_flv_stream_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rtmp_test_peers.h"
#include "tests/support/temp_folder.h"

namespace {

struct Tag
{
    int type;
    std::string body;
    DWORD timestamp;
    DWORD delta;
    bool operator==(const Tag& other) const
    {
        return type == other.type && body == other.body && timestamp == other.timestamp && delta == other.delta;
    }
};

class Collector : public CHttpFlvStreamParser::ISink
{
public:
    void OnFlvTag(BYTE type, CDataPackage& body, DWORD timestamp, DWORD delta) override
    {
        tags.push_back({type, body.FlattenPackage(), timestamp, delta});
    }
    std::vector<Tag> tags;
};

// The most significant byte comes first, as FLV numbers need: Be(0x0102, 3) gives the bytes 00 01
// 02.
std::string Be(DWORD value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// The filler stretches the header to dataOffset, and the four zero bytes are the size of the tag
// before the first. dataOffset must be at least 9, because the unsigned subtraction would wrap
// below that.
std::string Header(DWORD dataOffset = 9, const std::string& signature = "FLV")
{
    return signature + std::string("\x01\x05", 2) + Be(dataOffset, 4) + std::string(dataOffset - 9, 'p') +
           Be(0, 4);
}

// FLV stores the low 24 bits of the time first and the top 8 bits after them. The closing size
// counts the 11 header bytes too, so body "a" gives 12; prevSizeExtra falsifies it.
std::string FlvTag(int type, DWORD timestamp, const std::string& body, DWORD prevSizeExtra = 0)
{
    return static_cast<char>(type) + Be(static_cast<DWORD>(body.size()), 3) + Be(timestamp & 0xFFFFFF, 3) +
           static_cast<char>(timestamp >> 24) + Be(0, 3) + body +
           Be(static_cast<DWORD>(body.size()) + 11 + prevSizeExtra, 4);
}

int Push(CHttpFlvStreamParser& parser, Collector& sink, const std::string& bytes)
{
    CDataPackage piece(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                       static_cast<DWORD>(bytes.size()));
    return parser.Push(piece, &sink);
}

}  // namespace

TEST(HttpFlvStreamParserTest, OneBytePiecesGiveTheSameTagsAsOneWholePiece)
{
    TempFolder folder;
    const std::string flv = ReadWholeFile(MakeAvFlv(folder, 1));
    ASSERT_GT(flv.size(), 1000u);

    CHttpFlvStreamParser whole;
    Collector wholeTags;
    ASSERT_EQ(Push(whole, wholeTags, flv), RV_OK);
    CHttpFlvStreamParser bytewise;
    Collector byteTags;
    for (char byte : flv)
        ASSERT_EQ(Push(bytewise, byteTags, std::string(1, byte)), RV_OK);

    ASSERT_GT(wholeTags.tags.size(), 50u);
    EXPECT_TRUE(wholeTags.tags == byteTags.tags);
}

// Each piece costs the same however many wait before it: a long header and a
// large tag in single bytes finish well inside the test's time-out (the
// chain walked again for every byte took hours for this much).
TEST(HttpFlvStreamParserTest, ManySmallPiecesCostEachTheSame)
{
    std::string video(192 * 1024, '\0');
    for (size_t i = 0; i < video.size(); ++i)
        video[i] = static_cast<char>(i * 7);
    const std::string stream = Header(16 * 1024) + FlvTag(9, 40, video) + FlvTag(8, 60, "a");
    CHttpFlvStreamParser parser;
    Collector sink;
    for (char byte : stream)
        ASSERT_EQ(Push(parser, sink, std::string(1, byte)), RV_OK);
    // The first tag of a kind has its own timestamp as delta, hence 40 and 60.
    const std::vector<Tag> expected = {{9, video, 40, 40}, {8, "a", 60, 60}};
    EXPECT_TRUE(sink.tags == expected);
}

TEST(HttpFlvStreamParserTest, DeltasArePerKindAndTimesHave24Bits)
{
    CHttpFlvStreamParser parser;
    Collector sink;
    // The time 0x1000000 + 10 is expected back as 10, without its top byte. Times that go
    // backwards give a delta that wraps as an unsigned number, such as 5 - 10 for the last tag.
    const std::string stream = Header(12) + FlvTag(8, 1000, "a") + FlvTag(9, 1010, "v") + FlvTag(8, 1023, "b") +
                               FlvTag(18, 5, "meta") + FlvTag(8, 1046, "c") + FlvTag(8, 0x1000000 + 10, "d") +
                               FlvTag(8, 5, "e");
    // A tag whose previous-size field is missing waits for it.
    ASSERT_EQ(Push(parser, sink, stream.substr(0, stream.size() - 2)), RV_OK);
    EXPECT_EQ(sink.tags.size(), 6u);
    ASSERT_EQ(Push(parser, sink, stream.substr(stream.size() - 2)), RV_OK);

    const std::vector<Tag> expected = {
        {8, "a", 1000, 1000}, {9, "v", 1010, 1010},        {8, "b", 1023, 23}, {18, "meta", 5, 5},
        {8, "c", 1046, 23},   {8, "d", 10, DWORD(10 - 1046)}, {8, "e", 5, DWORD(-5)},
    };
    EXPECT_TRUE(sink.tags == expected);
}

TEST(HttpFlvStreamParserTest, ABrokenStreamFailsAfterTheTagsBeforeTheFault)
{
    struct Case
    {
        const char* name;
        std::string stream;
        size_t tagsBefore;
    };
    // In the last case "a" is delivered, "v" fails on its size field and "b" is never reached, so
    // one tag comes before the fault.
    const Case cases[] = {
        {"not FLV", Header(9, "XYZ") + FlvTag(8, 0, "a"), 0},
        {"data offset below 9", "FLV\x01\x05" + Be(8, 4) + Be(0, 4) + FlvTag(8, 0, "a"), 0},
        {"data offset beyond any header", "FLV\x01\x05" + Be(0x7FFFFFFF, 4) + Be(0, 4), 0},
        {"previous size off by 4", Header() + FlvTag(8, 0, "a") + FlvTag(9, 0, "v", 4) + FlvTag(8, 20, "b"), 1},
    };
    for (const Case& c : cases) {
        CHttpFlvStreamParser parser;
        Collector sink;
        EXPECT_EQ(Push(parser, sink, c.stream), RV_ERROR_PARSE_FAILED) << c.name;
        EXPECT_EQ(sink.tags.size(), c.tagsBefore) << c.name;
        // Reset: a new stream starts with its header again.
        EXPECT_EQ(Push(parser, sink, Header() + FlvTag(9, 7, "x")), RV_OK) << c.name;
        ASSERT_EQ(sink.tags.size(), c.tagsBefore + 1) << c.name;
        EXPECT_EQ(sink.tags.back().delta, 7u) << c.name;
    }
}
