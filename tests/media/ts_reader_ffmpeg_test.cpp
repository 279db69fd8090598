// The TS reader against streams made by ffmpeg, compared with ffprobe.
#include <gtest/gtest.h>

#include <sstream>

#include "media/ts_reader.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"
#include "tests/media/ts_test_util.h"

namespace {

// Gives one PTS per packet of the chosen stream, in the order ffprobe prints them. The csv option
// drops the section name, which leaves the number at the start of the line for stoll.
std::vector<LONGLONG> ProbePts(const std::string& path, const std::string& stream)
{
    std::istringstream lines(
        Ffprobe({"-select_streams", stream, "-show_entries", "packet=pts", "-of", "csv=p=0", path}));
    std::vector<LONGLONG> pts;
    for (std::string line; std::getline(lines, line);) {
        // stoll throws on an empty line.
        if (!line.empty()) {
            pts.push_back(std::stoll(line));
        }
    }
    return pts;
}

struct Demuxed
{
    std::vector<LONGLONG> accessUnits;  // the PTS of each
    size_t audioPes = 0;
};

// Video tags of one PES packet share its PTS.
Demuxed Summarise(const std::vector<TsTagRecord>& tags)
{
    Demuxed out;
    for (const TsTagRecord& tag : tags) {
        // Types above the NAL unit range are audio here, and each such tag stands for one PES
        // packet.
        if (tag.type > TS_TAG_NALU_END) {
            ++out.audioPes;
        } else if (out.accessUnits.empty() || out.accessUnits.back() != tag.pts) {
            // Only the last PTS is compared: tags at 9000, 9000 and 12600 give two access units. A
            // PTS that came back later would be counted again, so a wrong order shows up in the
            // comparison.
            out.accessUnits.push_back(tag.pts);
        }
    }
    return out;
}

std::vector<TsTagRecord> ReadTsFile(const std::string& path)
{
    CTSReader reader;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(RV_OK, reader.Init(path, FALSE, TRUE, 0));
    int rv = 0;
    std::vector<TsTagRecord> tags = ReadTsTags(reader, &rv);
    // -1 is the regular end of an input declared complete.
    EXPECT_EQ(-1, rv);
    return tags;
}

// The two paths differ when the demuxed file is a repacked copy: it must still give the access
// units and the audio count of the plain file.
void ExpectSameAsProbe(const std::string& demuxedPath, const std::string& probedPath)
{
    const Demuxed demuxed = Summarise(ReadTsFile(demuxedPath));
    const std::vector<LONGLONG> video = ProbePts(probedPath, "v");
    ASSERT_EQ(50u, video.size());
    EXPECT_EQ(video, demuxed.accessUnits);
    EXPECT_EQ(ProbePts(probedPath, "a").size(), demuxed.audioPes);
}

class TsReaderFfmpegTest : public ::testing::Test
{
protected:
    // Has to stay ahead of m_path, whose initialiser uses it; members are initialised in the order
    // of their declaration.
    TempFolder m_dir;
    std::string m_path = m_dir / "x.ts";
};

}  // namespace

TEST_F(TsReaderFfmpegTest, AccessUnitsAndAudioMatchFfprobe)
{
    ASSERT_TRUE(MakeTestTs(m_path));
    ExpectSameAsProbe(m_path, m_path);

    // 192-byte packets: a 4-byte arrival time code before each; 204-byte
    // packets: 16 error-correction bytes after each.
    const std::string plain = ReadWholeFile(m_path);
    std::string timed;
    std::string fec;
    for (size_t pos = 0; pos + 188 <= plain.size(); pos += 188) {
        // Grows by 188 * 7 = 1316 per packet. The 0x3F mask below keeps the top two bits of the
        // 4-byte prefix clear.
        const UI32 arrival = static_cast<UI32>(pos * 7);
        timed += Bytes({static_cast<int>(arrival >> 24 & 0x3F), static_cast<int>(arrival >> 16 & 0xFF),
                        static_cast<int>(arrival >> 8 & 0xFF), static_cast<int>(arrival & 0xFF)});
        timed += plain.substr(pos, 188);
        fec += plain.substr(pos, 188);
        for (size_t i = 0; i < 16; ++i) {
            // Varies with packet and position, so the trailing bytes are neither constant nor the
            // same behind each packet; the first packet gets 0, 29, 58 and so on.
            fec.push_back(static_cast<char>((pos * 13 + i * 29) & 0xFF));
        }
    }
    const std::string m2ts = m_dir / "x.m2ts";
    WriteWholeFile(m2ts, timed);
    ExpectSameAsProbe(m2ts, m_path);
    const std::string withFec = m_dir / "x-fec.ts";
    WriteWholeFile(withFec, fec);
    ExpectSameAsProbe(withFec, m_path);

    // From memory the same.
    CTSReader memory;
    // The first TRUE says that the string is the stream itself and not a path.
    ASSERT_EQ(RV_OK, memory.Init(ReadWholeFile(m_path), TRUE, TRUE, 0));
    EXPECT_EQ(Summarise(ReadTsFile(m_path)).accessUnits, Summarise(ReadTsTags(memory)).accessUnits);
}

TEST_F(TsReaderFfmpegTest, StreamsWithoutDelimitersOrWithShortStartCodes)
{
    ASSERT_TRUE(MakeTestTs(m_path));
    for (const std::string mode : {"noaud", "short"}) {
        const std::string rewritten = m_dir / (mode + ".ts");
        ASSERT_TRUE(RunProgram({"python3", STROVIK_SOURCE_DIR "/tests/media/rewrite_ts_video.py", m_path, rewritten,
                                mode}));
        // The probe still reads the untouched file, so the rewriting must not change what is
        // demuxed.
        ExpectSameAsProbe(rewritten, m_path);
    }
}

TEST_F(TsReaderFfmpegTest, InputCutMidPacketGoesOnOnceCompleted)
{
    ASSERT_TRUE(MakeTestTs(m_path));
    const std::string whole = ReadWholeFile(m_path);
    const std::vector<TsTagRecord> expected = ReadTsFile(m_path);

    // Cut inside a packet, and between two packets (a read then ends with
    // nothing at all).
    for (const size_t cut : {whole.size() / 2 + 100, whole.size() / 2 / 188 * 188}) {
        // With 101 packets (18988 bytes) the cuts fall at 9594, which is 6 bytes into a packet,
        // and at 9400, which is a packet boundary.
        SCOPED_TRACE(cut);
        const std::string growing = m_dir / "growing.ts";
        WriteWholeFile(growing, whole.substr(0, cut));
        CTSReader reader;
        // The third argument is FALSE because more may follow; running out of data then returns -2
        // instead of -1.
        ASSERT_EQ(RV_OK, reader.Init(growing, FALSE, FALSE, 0));
        TsTagList tags;
        int rv = 0;
        while ((rv = reader.mpegts_read_packet(tags)) == 0) {
        }
        EXPECT_EQ(-2, rv);
        // Asking again without new data must give the same answer and leave the reader able to go
        // on.
        EXPECT_EQ(-2, reader.mpegts_read_packet(tags));

        // The rest arrives: reading goes on before the input is declared complete.
        const size_t before = tags.size();
        AppendToFile(growing, whole.substr(cut));
        while ((rv = reader.mpegts_read_packet(tags)) == 0) {
        }
        EXPECT_EQ(-2, rv);
        // All but the last packet of each stream, which only the end completes.
        EXPECT_GT(tags.size(), before);
        EXPECT_GE(tags.size() + 2, expected.size());
        // Declares the input complete, which lets the reader hand out the packets still open and
        // then end with -1.
        ASSERT_EQ(RV_OK, reader.Finished(growing, FALSE, TRUE));
        while ((rv = reader.mpegts_read_packet(tags)) == 0) {
        }
        EXPECT_EQ(-1, rv);

        // An ASSERT, because the loop below indexes expected by the position in tags.
        ASSERT_EQ(expected.size(), tags.size());
        size_t i = 0;
        for (const CSmartPointer<CTsTag>& tag : tags) {
            EXPECT_EQ(expected[i].type, tag->GetType()) << i;
            EXPECT_EQ(expected[i].pts, tag->GetTimeStamp()) << i;
            // Compared inside EXPECT_TRUE so that a mismatch does not print both payloads.
            EXPECT_TRUE(expected[i].bytes == tag->GetData()->FlattenPackage()) << i;
            ++i;
        }
    }
}
