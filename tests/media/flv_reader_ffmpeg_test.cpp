// The reader against files made by ffmpeg, compared with what ffprobe reads.
#include <gtest/gtest.h>

#include <sstream>

#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"
#include "tests/support/package_chain.h"

namespace {

// The common form in which ffprobe's packets and the reader's tags are compared. It holds a
// payload's size but not its bytes, so equal lists prove framing, order and times, not content.
struct Packet
{
    std::string kind;
    UI32 dts;
    size_t size;
    bool operator==(const Packet& other) const
    {
        return kind == other.kind && dts == other.dts && size == other.size;
    }
};

// Used by gtest to print the lists when they differ.
std::ostream& operator<<(std::ostream& out, const Packet& p)
{
    return out << p.kind << "," << p.dts << "," << p.size;
}

std::vector<Packet> ProbePackets(const std::string& path)
{
    // With p=0 the csv writer leaves out the section name, so a line reads like "video,40,1234".
    // FLV streams have a time base of one millisecond, so dts compares directly with a tag's time.
    std::istringstream lines(Ffprobe({"-show_entries", "packet=codec_type,dts,size", "-of", "csv=p=0", path}));
    std::vector<Packet> packets;
    for (std::string line; std::getline(lines, line);) {
        Packet p;
        std::istringstream fields(line);
        std::string dts, size;
        std::getline(fields, p.kind, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, size, ',');
        // stoul throws on a field that does not start with a number, so a packet without a dts
        // fails the test instead of passing as 0.
        p.dts = static_cast<UI32>(std::stoul(dts));
        p.size = std::stoul(size);
        packets.push_back(p);
    }
    return packets;
}

// The packets a demuxer makes of FLV tags: codec headers (AAC and AVC
// sequence headers, the AVC end of sequence) and script data become none,
// and the body loses its FLV codec header bytes.
std::vector<Packet> TagsAsPackets(const std::vector<TagRecord>& tags)
{
    std::vector<Packet> packets;
    for (const TagRecord& tag : tags) {
        const BYTE first = static_cast<BYTE>(tag.body[0]);
        // For video the codec sits in the low four bits of the first byte; for audio the sound
        // format sits in the high four.
        if (tag.type == TAG_TYPE_VIDEO && (first & 15) == FLV_VIDEO_CODEC_AVC) {
            if (tag.body[1] == 1) {
                // Five bytes go: frame type with codec, packet type, and three of composition
                // time. The tag's time is the decoding time, which is why it is matched with dts
                // and not pts.
                packets.push_back({"video", tag.time, tag.body.size() - 5});
            }
        } else if (tag.type == TAG_TYPE_AUDIO && (first >> 4) == FLV_SOUND_AAC) {
            if (tag.body[1] == 1) {
                // AAC has two leading bytes, the sound format and the packet type; other audio,
                // such as Speex, has only the first.
                packets.push_back({"audio", tag.time, tag.body.size() - 2});
            }
        } else if (tag.type == TAG_TYPE_AUDIO) {
            packets.push_back({"audio", tag.time, tag.body.size() - 1});
        }
    }
    return packets;
}

bool MakeFlv(const std::string& path, const std::vector<std::string>& audio, const char* seconds = "2")
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi",
                                     "-i", "sine=frequency=1000:sample_rate=16000", "-t", seconds,
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"};
    args.insert(args.end(), audio.begin(), audio.end());
    // ffmpeg applies options to the file named after them, so the audio options must be inserted
    // before the output path.
    args.insert(args.end(), {"-f", "flv", path});
    return Ffmpeg(args);
}

// Reads a finished file from header to end with a reader of its own. lastRv receives the code that
// ended the reading, which callers use to tell a proper end from an error.
std::vector<TagRecord> ReadAllTags(const std::string& path, int* lastRv = nullptr)
{
    CFlvReader reader;
    CKVFlvHeader header;
    EXPECT_EQ(RV_OK, reader.Init(path, FALSE, TRUE));
    EXPECT_EQ(RV_OK, reader.ReadHeader(header));
    return ReadTags(reader, lastRv);
}

class FlvReaderFfmpegTest : public ::testing::Test
{
protected:
    TempFolder m_dir;
    // Built from m_dir, so it has to stay declared after it: members are initialised in the order
    // of declaration.
    std::string m_path = m_dir / "x.flv";
};

}  // namespace

TEST_F(FlvReaderFfmpegTest, TagsMatchFfprobePackets)
{
    // One codec for each audio branch of TagsAsPackets: AAC with its two-byte prefix and sequence
    // header, Speex with one byte and no header.
    const std::vector<std::string> codecs[] = {{"-c:a", "aac"}, {"-c:a", "libspeex", "-ac", "1"}};
    for (const auto& codec : codecs) {
        ASSERT_TRUE(MakeFlv(m_path, codec)) << codec[1];
        int rv = RV_OK;
        const std::vector<TagRecord> tags = ReadAllTags(m_path, &rv);
        EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
        const std::vector<Packet> expected = ProbePackets(m_path);
        // Two seconds hold 50 pictures, so more than 50 packets means that audio was encoded as
        // well. It also keeps two empty lists from comparing equal.
        ASSERT_GT(expected.size(), 50u);
        EXPECT_EQ(expected, TagsAsPackets(tags)) << codec[1];

        // The same bytes from memory give the same tags, in one block or
        // in blocks of odd sizes that tags cross, as a download holds them.
        const std::string whole = ReadWholeFile(m_path);
        for (const std::vector<size_t>& pieces : {std::vector<size_t>{whole.size()}, {1, 7, 0, 1000, 4093, 17}}) {
            // Declared before the reader, so the blocks are still there for as long as the reader
            // exists.
            CPackageChain bytes(whole, pieces);
            CFlvReader memory;
            CKVFlvHeader header;
            ASSERT_EQ(RV_OK, memory.Init(bytes.Head()));
            ASSERT_EQ(RV_OK, memory.ReadHeader(header));
            EXPECT_TRUE(tags == ReadTags(memory)) << bytes.Count();
            WORD audio = 0;
            WORD video = 0;
            header.GetAVNumber(audio, video);
            EXPECT_EQ(1, audio);
            EXPECT_EQ(1, video);
        }
    }
}

TEST_F(FlvReaderFfmpegTest, GrowingFileYieldsTheWholeSequence)
{
    ASSERT_TRUE(MakeFlv(m_path, {"-c:a", "aac"}, "4"));
    const std::string whole = ReadWholeFile(m_path);
    // Half of the file must already exceed the least size at which a growing file's header is
    // read; otherwise ReadHeader below would be refused.
    ASSERT_GT(whole.size() / 2, CFlvReader::kMinGrowingFileLen);
    const std::vector<TagRecord> expected = ReadAllTags(m_path);

    const std::string growing = m_dir / "growing.flv";
    WriteWholeFile(growing, whole.substr(0, whole.size() / 2));
    CFlvReader reader;
    CKVFlvHeader header;
    ASSERT_EQ(RV_OK, reader.Init(growing, FALSE, FALSE));
    ASSERT_EQ(RV_OK, reader.ReadHeader(header));
    int rv = RV_ERROR_FAILURE;
    std::vector<TagRecord> tags = ReadTags(reader, &rv);
    // In a file still growing, running out of whole tags is no error: the reader returns RV_OK
    // without a tag, and a later call can go on.
    EXPECT_EQ(RV_OK, rv);

    // The rest arrives in two pieces, the first ending inside a tag.
    const size_t second = whole.size() / 2 + whole.size() / 4 + 3;
    // The second argument of substr is a length, not an end. For a file of 100000 bytes, second is
    // 75003 and this piece has 25003 bytes.
    AppendToFile(growing, whole.substr(whole.size() / 2, second - whole.size() / 2));
    const std::vector<TagRecord> more = ReadTags(reader, &rv);
    tags.insert(tags.end(), more.begin(), more.end());
    AppendToFile(growing, whole.substr(second));
    // From here on the reader no longer waits for more data, so the same end of file now shows as
    // RV_ERROR_INVALID_STATE.
    ASSERT_EQ(RV_OK, reader.SetFinish());
    const std::vector<TagRecord> rest = ReadTags(reader, &rv);
    tags.insert(tags.end(), rest.begin(), rest.end());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
    // Compared separately because the check below reports only true or false; a differing count
    // says more.
    EXPECT_EQ(expected.size(), tags.size());
    EXPECT_TRUE(expected == tags);
}

TEST_F(FlvReaderFfmpegTest, TruncatedFilesEndWithoutCrashOrLoop)
{
    ASSERT_TRUE(MakeFlv(m_path, {"-c:a", "aac"}, "1"));
    const std::string whole = ReadWholeFile(m_path);
    const size_t wholeTags = ReadAllTags(m_path).size();
    // Every cut is shorter than the file, so at least the last tag is incomplete. Cut 0 also
    // covers empty input.
    for (size_t cut = 0; cut < whole.size(); cut += 1000) {
        CInputPackage bytes(whole.substr(0, cut));
        CFlvReader reader;
        CKVFlvHeader header;
        ASSERT_EQ(RV_OK, reader.Init(bytes.Get()));
        if (RV_FAILED(reader.ReadHeader(header))) {
            // A header may fail only when the input is shorter than a header, which among steps of
            // 1000 is the case for cut 0 alone.
            EXPECT_LT(cut, CKVFlvHeader::GetEncodeLen());
            continue;
        }
        int rv = RV_OK;
        // The limit keeps a reader that never reaches an end from hanging the test.
        const size_t count = ReadTags(reader, &rv, 10000).size();
        EXPECT_EQ(RV_ERROR_INVALID_STATE, rv) << cut;
        EXPECT_LT(count, wholeTags) << cut;
    }

    // A disk file cut inside a tag ends the same way.
    WriteWholeFile(m_path, whole.substr(0, whole.size() - 5));
    int rv = RV_OK;
    EXPECT_EQ(wholeTags - 1, ReadAllTags(m_path, &rv).size());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
}
