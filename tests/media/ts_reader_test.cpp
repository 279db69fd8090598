/*
 * Feeds the TS reader streams assembled packet by packet and checks the tags, time stamps and
 * return codes that come out. Most inputs start from Program, gain PES packets through CTsBuilder
 * and are read to their end by ReadAll, or by ReadTsTags when a test sets up the reader itself. A
 * read returns 0 while it can go on, -1 at the end of a complete input and -2 when an incomplete
 * one runs dry; a positive value counts the bytes of a partial last packet. Later tests cover
 * damaged, growing and very wide inputs.
 */
#include "media/ts_reader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <utility>
#include <vector>

#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"
#include "tests/media/ts_test_util.h"
#include "tests/support/log_capture.h"

namespace {

constexpr int kPmtPid = 0x1000;
constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;
constexpr int kVideoStream = 0xE0;
constexpr int kAudioStream = 0xC0;
// The time stamp reported for a PES packet without a PTS: 2^32 - 1, not -1.
constexpr LONGLONG kNoPts = 4294967295LL;

// The samples include their start codes, 4 bytes each except for the SEI with 3. Tags come without
// them, which is why the tests compare against substr(4) or substr(3).
const std::string kAnnexBAud = Bytes({0, 0, 0, 1, 0x09, 0xF0});
const std::string kAnnexBSps = Bytes({0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC});
const std::string kAnnexBPps = Bytes({0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80});
const std::string kAnnexBSei = Bytes({0, 0, 1, 0x06, 0x05, 0x11});
const std::string kAnnexBIdr = Bytes({0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21});
const std::string kAdts = Bytes({0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC, 0x21, 0x00});

// The tables come first, so the reader knows the type of both streams before their data arrives:
// 0x1B is H.264 and 0x0F is AAC in ADTS.
CTsBuilder Program()
{
    CTsBuilder ts;
    ts.Pat(kPmtPid);
    ts.Pmt(kPmtPid, {{0x1B, kVideoPid}, {0x0F, kAudioPid}});
    return ts;
}

// Provided by the sanitizers' allocators, which keep the heap to themselves.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

size_t HeapInUse()
{
    // The weak symbol has a null address when no sanitizer is linked in; mallinfo2 is asked then.
    if (__sanitizer_get_current_allocated_bytes) {
        return __sanitizer_get_current_allocated_bytes();
    }
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps directly are counted only in hblkhd, so both figures are needed to
    // see large buffers.
    return info.uordblks + info.hblkhd;
}

// Reads a stream held in memory and declared complete. The final 0 leaves out the size check of
// Init.
std::vector<TsTagRecord> ReadAll(const std::string& bytes, int* lastRv = nullptr)
{
    CTSReader reader;
    EXPECT_EQ(RV_OK, reader.Init(bytes, TRUE, TRUE, 0));
    return ReadTsTags(reader, lastRv);
}

}  // namespace

TEST(TsReaderTest, AccessUnitBecomesOneTagPerNalType)
{
    CTsBuilder ts = Program();
    ts.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBSps + kAnnexBPps + kAnnexBSei + kAnnexBIdr + kAnnexBIdr, 9000);
    ts.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBIdr, 12600);
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes());
    // The first access unit gives four tags and the second gives one. The delimiters give none.
    ASSERT_EQ(5u, tags.size());
    const int types[] = {7, 8, 6, 5, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(types[i], tags[i].type) << i;
        EXPECT_EQ(9000, tags[i].pts) << i;
    }
    EXPECT_EQ(kAnnexBSps.substr(4), tags[0].bytes);
    EXPECT_EQ(kAnnexBSei.substr(3), tags[2].bytes);
    // Two IDR slices in a row: one tag, the bytes back to back.
    EXPECT_EQ(kAnnexBIdr.substr(4) + kAnnexBIdr.substr(4), tags[3].bytes);
    EXPECT_EQ(12600, tags[4].pts);
}

TEST(TsReaderTest, VideoIsFoundWithoutDelimitersAndWithShortStartCodes)
{
    const std::string shortSps = kAnnexBSps.substr(1);
    const std::string shortIdr = kAnnexBIdr.substr(1);
    CTsBuilder ts = Program();
    ts.Pes(kVideoPid, kVideoStream, shortSps + kAnnexBPps + shortIdr, 9000);
    // The two zero bytes at the end could begin another start code; they must not produce a fifth
    // tag.
    ts.Pes(kVideoPid, kVideoStream, shortIdr + Bytes({0, 0}), 12600);
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes());
    ASSERT_EQ(4u, tags.size());
    EXPECT_EQ(7, tags[0].type);
    EXPECT_EQ(8, tags[1].type);
    EXPECT_EQ(5, tags[2].type);
    EXPECT_EQ(kAnnexBIdr.substr(4), tags[2].bytes);
    EXPECT_EQ(5, tags[3].type);
    EXPECT_EQ(12600, tags[3].pts);
}

TEST(TsReaderTest, OnlyH264StreamsAreCutIntoNalUnits)
{
    constexpr int kDataPid = 0x102;
    constexpr int kMpeg2Pid = 0x103;
    constexpr int kPrivateStream = 0xBD;
    CTsBuilder ts;
    ts.Pat(kPmtPid);
    ts.Pmt(kPmtPid, {{0x1B, kVideoPid}, {0x06, kDataPid}, {0x02, kMpeg2Pid}});
    // Private data and MPEG-2 video that happen to hold start codes.
    ts.Pes(kDataPid, kPrivateStream, kAnnexBSps + kAnnexBIdr, 9000);
    // Carries the same stream id as the H.264 packets, so only the stream type from the PMT can
    // tell the two apart.
    ts.Pes(kMpeg2Pid, kVideoStream, kAnnexBIdr, 9000);
    ts.Pes(kVideoPid, kVideoStream, kAnnexBIdr, 9000);
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes());
    ASSERT_EQ(1u, tags.size());
    EXPECT_EQ(5, tags[0].type);
    EXPECT_EQ(kAnnexBIdr.substr(4), tags[0].bytes);
}

TEST(TsReaderTest, AudioPesBecomesOneTag)
{
    CTsBuilder ts = Program();
    ts.Pes(kAudioPid, kAudioStream, kAdts + kAdts, 1800, false);
    // Does not begin with an ADTS sync word. This packet is dropped with a log line, which leaves
    // three tags from four packets.
    ts.Pes(kAudioPid, kAudioStream, Bytes({0, 0, 0, 1}), 3600, false);
    // An empty payload is not treated as invalid: it yields a tag without data that keeps its PTS.
    ts.Pes(kAudioPid, kAudioStream, "", 5400, false);
    // A negative PTS makes the builder leave the field out of the header.
    ts.Pes(kAudioPid, kAudioStream, kAdts, -1, false);
    LogCapture capture;
    int rv = 0;
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes(), &rv);
    EXPECT_EQ(-1, rv);
    ASSERT_EQ(3u, tags.size());
    EXPECT_EQ(33, tags[0].type);
    EXPECT_EQ(kAdts + kAdts, tags[0].bytes);
    EXPECT_EQ(1800, tags[0].pts);
    EXPECT_EQ(1u, capture.Count("aac data was invalid, drop it"));
    EXPECT_EQ("", tags[1].bytes);
    EXPECT_EQ(5400, tags[1].pts);
    EXPECT_EQ(kNoPts, tags[2].pts);
}

TEST(TsReaderTest, UnboundedPesIsCutAtTwoMegabytes)
{
    CTsBuilder ts = Program();
    // 2,621,440 bytes, more than 2 MB but less than 4, so a single cut is expected.
    std::string big(5 * 1024 * 1024 / 2, 'x');
    // Overwrites as many bytes as it inserts, so the size stays the same. The remaining x bytes
    // contain no start code that could split the unit.
    big.replace(0, kAnnexBIdr.size(), kAnnexBIdr);
    ts.Pes(kVideoPid, kVideoStream, big, 9000);
    ts.Pes(kVideoPid, kVideoStream, kAnnexBIdr, 12600);
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes());
    ASSERT_EQ(3u, tags.size());
    EXPECT_EQ(9000, tags[0].pts);
    // Only the first part has the PES header with the PTS; the part after the cut has none to
    // report.
    EXPECT_EQ(kNoPts, tags[1].pts);
    // The two parts together hold everything but the 4-byte start code, so nothing is lost at the
    // cut.
    EXPECT_EQ(big.size() - 4, tags[0].bytes.size() + tags[1].bytes.size());
    EXPECT_EQ(12600, tags[2].pts);
}

TEST(TsReaderTest, EndOfInputFlushesOnePendingPacketPerCall)
{
    CTsBuilder ts = Program();
    ts.Pes(kVideoPid, kVideoStream, kAnnexBIdr, 9000);
    ts.Pes(kAudioPid, kAudioStream, kAdts, 9000);
    CTSReader reader;
    ASSERT_EQ(RV_OK, reader.Init(ts.Bytes(), TRUE, TRUE, 0));
    TsTagList tags;
    // No later packet on either PID closes these two, so only the end of the input does: one comes
    // out per call, and -1 follows once none is left.
    EXPECT_EQ(0, reader.mpegts_read_packet(tags));
    EXPECT_EQ(1u, tags.size());
    EXPECT_EQ(0, reader.mpegts_read_packet(tags));
    EXPECT_EQ(2u, tags.size());
    EXPECT_EQ(-1, reader.mpegts_read_packet(tags));

    // A partial packet at the end is reported and nothing is flushed.
    CTSReader partial;
    // Adds 100 bytes that begin with a sync byte but are 88 short of a packet; the return value is
    // that count of 100.
    ASSERT_EQ(RV_OK, partial.Init(ts.Bytes() + std::string(100, '\x47'), TRUE, TRUE, 0));
    int rv = 0;
    EXPECT_TRUE(ReadTsTags(partial, &rv).empty());
    EXPECT_EQ(100, rv);
}

TEST(TsReaderTest, ProgramTableAfterMediaRestartsTheInput)
{
    CTsBuilder media;
    media.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBIdr, 1000);
    media.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBIdr, 2000);
    CTsBuilder ts;
    // Here the media precedes the tables, so its PID has not been announced when it is first met.
    ts.Raw(media.Bytes());
    ts.Pat(kPmtPid);
    ts.Pmt(kPmtPid, {{0x1B, kVideoPid}});
    ts.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBIdr, 3000);
    ts.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBIdr, 4000);
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes());
    std::vector<LONGLONG> pts;
    for (const TsTagRecord& tag : tags) {
        pts.push_back(tag.pts);
    }
    // Each time stamp appears once and in order: starting over must neither lose the early units
    // nor deliver them twice.
    EXPECT_EQ((std::vector<LONGLONG>{1000, 2000, 3000, 4000}), pts);
}

TEST(TsReaderTest, ResynchronisesAfterGarbage)
{
    CTsBuilder ts = Program();
    ts.Pes(kVideoPid, kVideoStream, kAnnexBIdr, 1000);
    // 77 is not a multiple of 188 and 0x12 is not the sync byte, so the packets behind it no
    // longer lie on the old 188-byte grid.
    ts.Raw(std::string(77, '\x12'));
    ts.Pes(kVideoPid, kVideoStream, kAnnexBIdr, 2000);
    ts.Pes(kVideoPid, kVideoStream, kAnnexBIdr, 3000);
    const std::vector<TsTagRecord> tags = ReadAll(ts.Bytes());
    ASSERT_EQ(3u, tags.size());
    EXPECT_EQ(3000, tags[2].pts);

    // Nothing but garbage: sync is lost for good.
    int rv = 0;
    EXPECT_TRUE(ReadAll(std::string(70000, '\x12'), &rv).empty());
    EXPECT_EQ(-1, rv);
}

TEST(TsReaderTest, ShortInputIsReadAsPlainPackets)
{
    CTsBuilder ts = Program();
    ts.Pes(kAudioPid, kAudioStream, kAdts, 1000, false);
    // PAT, PMT and one audio packet come to 3 * 188 = 564 bytes. The log line counted below has to
    // name that length.
    ASSERT_LT(ts.Bytes().size(), 1021u);
    LogCapture capture;
    EXPECT_EQ(1u, ReadAll(ts.Bytes()).size());
    EXPECT_EQ(1u, capture.Count("len=" + std::to_string(ts.Bytes().size())));
}

TEST(TsReaderTest, DamagedTablesAndPacketsEndTheRead)
{
    CTsBuilder ts = Program();
    for (int i = 0; i < 4; ++i) {
        // Header and payload take 14 + 331 = 345 bytes, so each video PES fills one packet and
        // part of a second. Packet 3 is therefore the rest of the first video PES.
        ts.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBSps + kAnnexBPps + kAnnexBIdr + std::string(300, 'v'), i * 3600);
        ts.Pes(kAudioPid, kAudioStream, kAdts, i * 3600, false);
    }
    // Packet 0 is the PAT, 1 the PMT, 2 the first video packet.
    struct Damage {
        const char* name;
        std::vector<std::pair<size_t, char>> bytes;  // offset, new value
    };
    // Offsets are packet number * 188 plus the byte within the packet. In packet 2, 0xB7 is 183,
    // which with its length byte uses up all 184 bytes behind the header. Byte 12 there is the PES
    // header length, and bytes 1 and 2 set to 0x40 and 0x00 move the packet to PID 0.
    const Damage damages[] = {
        {"section length past the packet", {{6, '\xBF'}, {7, '\xFF'}}},
        {"pointer field past the packet", {{188 + 4, '\xFF'}}},
        {"adaptation field filling the packet", {{2 * 188 + 3, '\x30'}, {2 * 188 + 4, '\xB7'}}},
        {"PES header longer than its packet", {{2 * 188 + 12, '\xFF'}}},
        {"media on the table's PID", {{2 * 188 + 1, '\x40'}, {2 * 188 + 2, '\x00'}}},
        {"sync byte lost", {{3 * 188, '\x00'}}},
    };
    for (const Damage& damage : damages) {
        std::string bytes = ts.Bytes();
        for (const auto& [offset, value] : damage.bytes) {
            bytes[offset] = value;
        }
        int rv = 0;
        ReadAll(bytes, &rv);
        // Any final code will do, and the tags are ignored. A value of 0 would mean that
        // ReadTsTags gave up on a reader that never ended.
        EXPECT_NE(0, rv) << damage.name;
    }
}

TEST(TsReaderTest, GrowingInputResumesInsideTheBytesBehindAPacket)
{
    // 192-byte packets cut at a packet boundary, and 204-byte packets cut
    // inside their 16 trailing bytes: the resume point lies past the end.
    CTsBuilder ts = Program();
    for (int i = 0; i < 8; ++i) {
        ts.Pes(kVideoPid, kVideoStream, kAnnexBAud + kAnnexBIdr, i * 3600);
    }
    struct Form {
        size_t size;
        size_t before;  // bytes stored before each 188, the rest after
        size_t cutInLast;
    };
    // 192 keeps 4 bytes in front and is cut after a full packet. 204 keeps 16 behind and is cut at
    // 196, which is 188 plus 8 of those 16.
    for (const Form form : {Form{192, 4, 192}, Form{204, 0, 196}}) {
        SCOPED_TRACE(form.size);
        std::string whole;
        for (size_t at = 0; at < ts.Bytes().size(); at += 188) {
            whole += std::string(form.before, '\0') + ts.Bytes().substr(at, 188) +
                     std::string(form.size - 188 - form.before, '\0');
        }
        const std::vector<TsTagRecord> expected = ReadAll(whole);
        ASSERT_EQ(8u, expected.size());

        // Long enough for the packet size to be recognised.
        const std::string cut = whole.substr(0, 5 * form.size + form.cutInLast);
        CTSReader reader;
        ASSERT_EQ(RV_OK, reader.Init(cut, TRUE, FALSE, 0));
        int rv = 0;
        std::vector<TsTagRecord> tags = ReadTsTags(reader, &rv, 1000);
        EXPECT_EQ(-2, rv);
        // Passes the entire input again, not just the added part; the reader goes on from where it
        // stopped.
        ASSERT_EQ(RV_OK, reader.Finished(whole, TRUE, TRUE));
        const std::vector<TsTagRecord> rest = ReadTsTags(reader, &rv, 1000);
        tags.insert(tags.end(), rest.begin(), rest.end());
        // Both reads are joined before counting, so a tag lost or repeated at the cut would show.
        ASSERT_EQ(expected.size(), tags.size());
        for (size_t i = 0; i < tags.size(); ++i) {
            EXPECT_EQ(expected[i].pts, tags[i].pts) << i;
        }
    }

    // Never completed: null packets alone, each behind 4 zero bytes.
    std::string nulls;
    for (int i = 0; i < 6; ++i) {
        // PID 0x1FFF marks a null packet. With the 4 zero bytes, each one takes 4 + 4 + 184 = 192
        // bytes.
        nulls += std::string(4, '\0') + Bytes({0x47, 0x1F, 0xFF, 0x10}) + std::string(184, '\xFF');
    }
    CTSReader reader;
    ASSERT_EQ(RV_OK, reader.Init(nulls, TRUE, FALSE, 0));
    int rv = 0;
    EXPECT_TRUE(ReadTsTags(reader, &rv, 1000).empty());
    EXPECT_EQ(-2, rv);
    ASSERT_EQ(RV_OK, reader.Finished(nulls, TRUE, TRUE));
    EXPECT_TRUE(ReadTsTags(reader, &rv, 1000).empty());
    EXPECT_EQ(-1, rv);
}

TEST(TsReaderTest, OpenPacketsOnManyPidsHoldLittleMemory)
{
    // Empty-length PES packets that never end, one on each of 2,000 PIDs.
    CTsBuilder ts = Program();
    // The PIDs run from 0x200 to 0x9CF, clear of the media PIDs and of the PMT at 0x1000.
    for (int pid = 0x200; pid < 0x200 + 2000; ++pid) {
        ts.Pes(pid, kVideoStream, kAnnexBAud + kAnnexBIdr, 1000);
    }
    CTSReader reader;
    ASSERT_EQ(RV_OK, reader.Init(ts.Bytes(), TRUE, TRUE, 0));
    // Taken after Init, so memory the reader already holds for its input is not counted.
    const size_t before = HeapInUse();
    TsTagList tags;
    // The first call reads to the end: every packet is still open.
    EXPECT_EQ(0, reader.mpegts_read_packet(tags));
    // 64 MB over 2,000 PIDs leaves about 33 KB for each, so a large buffer reserved per open
    // packet would break the limit. The difference is unsigned: a heap that had shrunk would wrap
    // around and fail too.
    EXPECT_LT(HeapInUse() - before, 64u << 20);
}

TEST(TsReaderTest, InitChecksTheFileSize)
{
    TempFolder dir;
    CTsBuilder ts = Program();
    ts.Pes(kAudioPid, kAudioStream, kAdts, 1000, false);
    WriteWholeFile(dir / "a.ts", ts.Bytes());
    CTSReader reader;
    LogCapture capture;
    // The last argument is the size the file must have; 1 does not match, and the tests that pass
    // 0 ask for no check.
    EXPECT_EQ(RV_ERROR_FAILURE, reader.Init(dir / "a.ts", FALSE, TRUE, 1));
    EXPECT_EQ(1u, capture.Count("CTSReader::Init,wrong filesize,strFileName=" + dir / "a.ts"));
    CTSReader good;
    EXPECT_EQ(RV_OK, good.Init(dir / "a.ts", FALSE, TRUE, static_cast<DWORD>(ts.Bytes().size())));
    EXPECT_EQ(1u, ReadTsTags(good).size());
    CTSReader missing;
    EXPECT_EQ(RV_ERROR_FILE_OPEN, missing.Init(dir / "b.ts", FALSE, TRUE, 0));
}
