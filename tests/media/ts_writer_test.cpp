/*
 * Drives the TS writer with real clips and with made-up units of exact sizes, then checks the
 * bytes it left on disk. The clips go through ffprobe and a full ffmpeg decode; the made-up units
 * go through ParsePackets and ParsePes, where packet counts, lengths and stamps can be worked out
 * by hand. A test opens the writer with Init, writes units, and reads the file back once Stop, the
 * destructor or GetFileLength has put out the buffered bytes. Output stamps are on a 90 kHz clock
 * that starts at 90000, whatever stamp the caller began with.
 */
#include "media/ts_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "media/flv2ts_h264.h"
#include "tests/media/codec_media.h"
#include "tests/media/ts_writer_media.h"
#include "tests/support/media_tool.h"
#include "tests/support/log_capture.h"

namespace {

// The writer takes non-const bytes. The pointer leads into s itself, so it holds until s is
// resized or destroyed.
LPBYTE WritableBytes(std::string& s)
{
    return reinterpret_cast<LPBYTE>(&s[0]);
}

// A start-code access unit with its own delimiter (fifth byte 0x09) or without.
std::string AccessUnit(size_t len, bool withDelimiter)
{
    // The lengths are given because the literals begin with zero bytes, which would otherwise end
    // them at once. len is the size of the whole unit, prefix included.
    std::string unit = withDelimiter ? std::string("\0\0\0\1\x09\xF0", 6) : std::string("\0\0\0\1\x65", 5);
    unit.resize(len, 'v');
    return unit;
}

}  // namespace

TEST(TsWriterTest, FfprobeReadsStreamsPtsAndEveryUnit)
{
    TempFolder dir;
    Media media = MakeMedia(dir);
    // 25 pictures a second for two seconds make 50; 2 * 48000 / 1024 is just under 94 audio
    // frames.
    ASSERT_EQ(50u, media.video.size());
    ASSERT_GT(media.audio.size(), 90u);

    const std::string path = dir / "out.ts";
    {
        CTsWriter writer;
        ASSERT_EQ(0, writer.Init(path, TRUE, FALSE, 0, 0, FALSE));
        // The start stamp is far from 90000, to show that output times do not depend on it.
        WriteMedia(writer, media, 123456);
        writer.Stop();
    }

    const std::set<std::string> streams = {"stream,h264,0x100,50",
                                           "stream,aac,0x101," + std::to_string(media.audio.size())};
    EXPECT_EQ(streams, ProbeStreams(path));
    // Caller stamps are rebased to start one second in.
    const auto pts = Lines(Ffprobe({"-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0", path}));
    ASSERT_EQ(50u, pts.size());
    EXPECT_EQ("90000", pts[0]);
    // Picture 49 comes 49 * 3600 = 176400 ticks after the first, at 266400.
    EXPECT_EQ(std::to_string(90000 + 49 * kFrameTicks), pts[49]);
    EXPECT_EQ("Service01", Lines(Ffprobe({"-show_entries", "program_tags=service_name", "-of", "csv=p=0", path}))[0]);
    // Every frame decodes.
    EXPECT_TRUE(Ffmpeg({"-xerror", "-i", path, "-f", "null", "-"}));
}

TEST(TsWriterTest, BFramesKeepPresentationAndDecodingTimes)
{
    TempFolder dir;
    const std::string flv = dir / "bframes.flv";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "2", "-c:v", "libx264", "-preset",
                        "veryfast", "-bf", "2", "-g", "25", "-pix_fmt", "yuv420p", flv}));
    const AvcStream avc = ReadAvcStream(flv);
    ASSERT_EQ(50u, avc.units.size());
    const std::string path = dir / "out.ts";
    {
        CFlv2TsH264 converter;
        BYTE* out = nullptr;
        DWORD outLen = 0;
        converter.TransferFlv(AVC_PACKAGE_CONFIG, avc.record.data(), DWORD(avc.record.size()), out, outLen);
        CTsWriter writer;
        ASSERT_EQ(0, writer.Init(path, TRUE, FALSE, 0, 0, FALSE));
        for (const auto& unit : avc.units) {
            converter.TransferFlv(unit.key ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME, unit.data.data(),
                                  DWORD(unit.data.size()), out, outLen);
            // Milliseconds times 90 give 90 kHz ticks. The first argument is the decoding time,
            // the last one how much later the picture is shown.
            ASSERT_EQ(0, writer.WriteAVCVideo(unit.timeMs * 90LL, out, outLen, unit.key, unit.compositionMs * 90LL));
        }
        writer.Stop();
    }

    // In decoding order: "pts,dts" per packet.
    const auto source = Lines(Ffprobe({"-show_entries", "packet=pts,dts", "-of", "csv=p=0", flv}));
    const auto written =
        Lines(Ffprobe({"-select_streams", "v", "-show_entries", "packet=pts,dts", "-of", "csv=p=0", path}));
    ASSERT_EQ(source.size(), written.size());
    // From "7200,3600" this reads the 3600 after the comma, while stoll on the whole line stops at
    // the comma and gives 7200.
    auto dtsOf = [](const std::string& line) { return std::stoll(line.substr(line.find(',') + 1)); };
    // The first decoding time is the zero point that the writer moves to 90000. A picture shown 80
    // ms after it must get 90000 + 80 * 90 = 97200.
    const LONGLONG sourceStart = dtsOf(source[0]);
    int reordered = 0;
    LONGLONG lastDts = -1;
    for (size_t i = 0; i < written.size(); ++i) {
        const LONGLONG pts = std::stoll(written[i]);
        const LONGLONG dts = dtsOf(written[i]);
        EXPECT_GT(dts, lastDts) << i;
        lastDts = dts;
        // Rebased to start one second in; the source counts milliseconds.
        EXPECT_EQ(90000 + (std::stoll(source[i]) - sourceStart) * 90, pts) << i;
        // Counts pictures whose two times differ; with none, the test would pass without having
        // tried any reordering.
        reordered += pts != dts;
    }
    EXPECT_GT(reordered, 0) << "the source has no B-frames";
}

TEST(TsWriterTest, FirstUnitFollowsTablesAndCarriesPcr)
{
    TempFolder dir;
    std::string key = AccessUnit(1000, false);
    std::string frame = AccessUnit(300, true);
    {
        CTsWriter writer;
        ASSERT_EQ(0, writer.Init(dir / "a.ts", TRUE, FALSE, 0, 0, FALSE));
        ASSERT_EQ(0, writer.WriteAVCVideo(500000, WritableBytes(key), DWORD(key.size()), TRUE));
        ASSERT_EQ(0, writer.WriteAVCVideo(500000 + kFrameTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
    }
    // The end of the block destroyed the writer, which completes the file without a call to Stop.
    const auto packets = ParsePackets(ReadWholeFile(dir / "a.ts"));
    ASSERT_GE(packets.size(), 6u);
    // The SDT (0x11), PAT (0) and PMT (0xFFF) come before the first picture, so a reader knows the
    // streams by the time it meets their data.
    EXPECT_EQ(0x11, packets[0].pid);
    EXPECT_EQ(0x000, packets[1].pid);
    EXPECT_EQ(0xFFF, packets[2].pid);
    EXPECT_EQ(0x100, packets[3].pid);
    EXPECT_TRUE(packets[3].hasPcr);
    // The clock starts 45000 ticks, half a second, behind the first PTS of 90000, which gives a
    // decoder time to buffer.
    EXPECT_EQ(45000, packets[3].pcrBase);

    const auto pes = ParsePes(packets);
    ASSERT_EQ(2u, pes.size());
    EXPECT_EQ(90000, pes[0].pts);
    EXPECT_EQ(90000 + kFrameTicks, pes[1].pts);
    // The delimiter goes in front of a unit without one and counts in the
    // length; a unit that has one is left alone.
    EXPECT_EQ(0xE0, pes[0].streamId);
    // The length counts what follows its own field: 3 bytes of flags and header size, 5 of PTS,
    // then the payload. Here that is 1000 + 6 + 8 = 1014.
    EXPECT_EQ(int(key.size()) + 6 + 8, pes[0].length);
    EXPECT_EQ(std::string("\0\0\0\1\x09\xF0", 6) + key, pes[0].payload.substr(0, key.size() + 6));
    EXPECT_EQ(int(frame.size()) + 8, pes[1].length);
    EXPECT_EQ(frame, pes[1].payload.substr(0, frame.size()));
}

TEST(TsWriterTest, KeyFramesForcePatPmtAndPcr)
{
    TempFolder dir;
    std::string key = AccessUnit(400, true);
    std::string frame = AccessUnit(400, true);
    {
        CTsWriter writer;
        ASSERT_EQ(0, writer.Init(dir / "a.ts", TRUE, TRUE, 0, 0, FALSE));
        for (int i = 0; i < 6; ++i) {
            std::string& unit = i % 3 == 0 ? key : frame;
            ASSERT_EQ(0, writer.WriteAVCVideo(i * kFrameTicks, WritableBytes(unit), DWORD(unit.size()), i % 3 == 0));
        }
    }
    const auto packets = ParsePackets(ReadWholeFile(dir / "a.ts"));
    // Each unit is three packets; key frames at 0 and 3.
    std::vector<int> pids;
    for (const auto& packet : packets) {
        pids.push_back(packet.pid);
    }
    // 400 bytes and a 14-byte PES header need three packets of 184 bytes, with or without the 8
    // bytes that a PCR takes. The second key frame brings PAT and PMT again, but not the SDT.
    const std::vector<int> expected = {0x11,  0,     0xFFF, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100,
                                       0x100, 0x100, 0x100, 0,     0xFFF, 0x100, 0x100, 0x100, 0x100,
                                       0x100, 0x100, 0x100, 0x100, 0x100};
    EXPECT_EQ(expected, pids);
    const auto pes = ParsePes(packets);
    ASSERT_EQ(6u, pes.size());
    // Units 0, 2 and 4 have their regular turn. Unit 3 is odd but a key frame, so just 1 and 5 go
    // without.
    for (size_t i = 0; i < pes.size(); ++i) {
        // MP3 counts PES starts: every second one carries a PCR, key frames always.
        EXPECT_EQ(i % 3 == 0 || i % 2 == 0, pes[i].pcr) << i;
    }
}

TEST(TsWriterTest, ContinuityAndTablesRunOnAcrossSegmentFiles)
{
    TempFolder dir;
    // 170 bytes and the 14-byte PES header are exactly the 184 bytes left after a packet's own
    // header.
    std::string frame = AccessUnit(170, true);  // one packet each
    CTsWriter writer;
    ASSERT_EQ(0, writer.Init(dir / "0.ts", TRUE, FALSE, 0, 0, FALSE));
    std::string all;
    for (int seg = 0; seg < 3; ++seg) {
        if (seg > 0) {
            ASSERT_EQ(0, writer.AddNewSeg(dir / (std::to_string(seg) + ".ts")));
        }
        for (int i = 0; i < 45; ++i) {
            ASSERT_EQ(0, writer.WriteAVCVideo((seg * 45 + i) * kFrameTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
        }
    }
    writer.Stop();
    for (int seg = 0; seg < 3; ++seg) {
        // The files are joined so that the checks below run across their borders; a counter that
        // started again with a new file would show up as a mismatch.
        all += ReadWholeFile(dir / (std::to_string(seg) + ".ts"));
    }
    std::map<int, int> next;
    int sinceTables = 0;
    int sinceSdt = 0;
    for (const auto& packet : ParsePackets(all)) {
        // A PID's counter must start at 0 and step by one per packet, with 0 following 15 because
        // the field has four bits.
        const int expected = next.count(packet.pid) ? next[packet.pid] : 0;
        EXPECT_EQ(expected, packet.cc) << "pid " << packet.pid;
        next[packet.pid] = (packet.cc + 1) & 0x0F;
        if (packet.pid == 0x100) {
            // At most 20 video packets may pass between two PATs, and at most 100 between two
            // SDTs.
            EXPECT_LT(++sinceTables, 21);
            EXPECT_LT(++sinceSdt, 101);
        } else if (packet.pid == 0) {
            sinceTables = 0;
        } else if (packet.pid == 0x11) {
            sinceSdt = 0;
        }
    }
    EXPECT_EQ(135u, ParsePes(ParsePackets(all)).size());
}

TEST(TsWriterTest, AudioFramesAreGatheredIntoPes)
{
    TempFolder dir;
    std::string frame(1000, 'a');
    CTsWriter writer;
    ASSERT_EQ(0, writer.Init(dir / "a.ts", FALSE, FALSE, 0, 0, FALSE));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, writer.WriteAudio(1000 + i * kAacTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
    }
    // The third frame stays buffered until the flush.
    writer.GetFileLength();  // writes out the file's buffer
    auto pes = PesOfFile(dir / "a.ts");
    // The buffer takes 2930 bytes, as the next step shows. The third frame would make it 3000, so
    // its arrival sends out the first two as one PES.
    ASSERT_EQ(1u, pes.size());
    EXPECT_EQ(2000 + 8, pes[0].length);
    EXPECT_EQ(90000, pes[0].pts);
    writer.FlushAudio();

    // Frames filling the buffer exactly go out at once.
    std::string rest(930, 'b');
    ASSERT_EQ(0, writer.WriteAudio(1000 + 3 * kAacTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
    ASSERT_EQ(0, writer.WriteAudio(1000 + 4 * kAacTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
    ASSERT_EQ(0, writer.WriteAudio(1000 + 5 * kAacTicks, WritableBytes(rest), DWORD(rest.size()), FALSE));
    writer.GetFileLength();
    pes = PesOfFile(dir / "a.ts");
    ASSERT_EQ(3u, pes.size());
    EXPECT_EQ(1000 + 8, pes[1].length);
    // A PES takes the stamp of its first frame. Frame 2 was flushed alone; frames 3 to 5 (1000 +
    // 1000 + 930 bytes) share the next one, stamped with the time of frame 3.
    EXPECT_EQ(90000 + 2 * kAacTicks, pes[1].pts);
    EXPECT_EQ(2930 + 8, pes[2].length);
    EXPECT_EQ(0xC0, pes[2].streamId);
    EXPECT_EQ(90000 + 3 * kAacTicks, pes[2].pts);

    // A unit longer than the buffer becomes a PES of its own.
    std::string big(5000, 'c');
    // This frame is still buffered when the big one arrives and has to go out before it, or the
    // audio would change order.
    ASSERT_EQ(0, writer.WriteAudio(1000 + 6 * kAacTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
    ASSERT_EQ(0, writer.WriteAudio(1000 + 7 * kAacTicks, WritableBytes(big), DWORD(big.size()), FALSE));
    writer.Stop();
    pes = PesOfFile(dir / "a.ts");
    ASSERT_EQ(5u, pes.size());
    EXPECT_EQ(1000 + 8, pes[3].length);
    EXPECT_EQ(5000 + 8, pes[4].length);
    EXPECT_EQ(big, pes[4].payload.substr(0, big.size()));
}

TEST(TsWriterTest, AudioOnlyAacCarriesPcrEverySecondPacket)
{
    TempFolder dir;
    Media media = MakeMedia(dir);
    const std::string path = dir / "audio.ts";
    {
        CTsWriter writer;
        ASSERT_EQ(0, writer.Init(path, FALSE, FALSE, 0, 0, FALSE));
        for (size_t a = 0; a < media.audio.size(); ++a) {
            ASSERT_EQ(0, writer.WriteAudio(LONGLONG(a) * kAacTicks, media.audio[a].data(),
                                           DWORD(media.audio[a].size()), FALSE));
        }
    }
    std::vector<bool> pcr;
    for (const auto& packet : ParsePackets(ReadWholeFile(path))) {
        if (packet.pid == 0x101) {
            pcr.push_back(packet.hasPcr);
        }
    }
    ASSERT_GT(pcr.size(), 10u);
    for (size_t i = 0; i < pcr.size(); ++i) {
        // Audio without video counts transport packets, not PES starts: packets 0, 2, 4 and so on
        // carry a PCR, whether or not a PES begins there.
        EXPECT_EQ(i % 2 == 0, pcr[i]) << i;
    }
    const std::set<std::string> streams = {"stream,aac,0x101," + std::to_string(media.audio.size())};
    EXPECT_EQ(streams, ProbeStreams(path));
    EXPECT_TRUE(Ffmpeg({"-xerror", "-i", path, "-f", "null", "-"}));
}

TEST(TsWriterTest, Mp3ClockIsRegeneratedFromFrameCounts)
{
    TempFolder dir;
    LogCapture log;
    std::string unit(208, 'm');  // two frames of 104 bytes
    CTsWriter writer;
    ASSERT_EQ(0, writer.Init(dir / "a.ts", FALSE, TRUE, 104, 2351, FALSE));
    // At 2351 ticks a frame each unit moves the count by 4702, so 10000 leads to 14702 and 19404,
    // close to the given 14800 and 19300. The next expected value, 24106, is 130194 ticks away
    // from 154300, and the one after, 159002, is 129002 away from 30000. Both jumps are logged and
    // the given stamps taken over.
    const std::vector<LONGLONG> given = {10000, 14800, 19300, 19300 + 135000, 30000};
    for (LONGLONG ts : given) {
        ASSERT_EQ(0, writer.WriteAudio(ts, WritableBytes(unit), DWORD(unit.size()), TRUE));
        // A flush after each unit gives it a PES of its own, so that its stamp can be read back.
        writer.FlushAudio();
    }
    writer.Stop();
    std::vector<LONGLONG> pts;
    for (const auto& pes : PesOfFile(dir / "a.ts")) {
        // Undoes the rebasing, so the results read on the caller's clock.
        pts.push_back(pes.pts - 90000 + 10000);
    }
    // Near the expectation: the counted clock; 1.5 s off: its own stamp,
    // from which the count restarts.
    const std::vector<LONGLONG> expected = {10000, 14702, 19404, 154300, 30000};
    EXPECT_EQ(expected, pts);
    EXPECT_EQ(2u, log.Count("too big difference timestmap"));
}

TEST(TsWriterTest, SegmentsByFileAndByteRange)
{
    TempFolder dir;
    std::string frame = AccessUnit(500, true);
    CTsWriter writer;
    ASSERT_EQ(0, writer.Init(dir / "a.ts", TRUE, FALSE, 0, 0, FALSE));
    // An open writer refuses a second Init and goes on with its first file.
    ASSERT_EQ(RV_ERROR_INVALID_STATE, writer.Init(dir / "b.ts", TRUE, FALSE, 0, 0, FALSE));

    LONGLONG start = -1;
    LONGLONG end = -1;
    ASSERT_EQ(0, writer.WriteAVCVideo(0, WritableBytes(frame), DWORD(frame.size()), TRUE));
    ASSERT_EQ(0, writer.AddNewSeg(start, end));
    EXPECT_EQ(0, start);
    // Three table packets and three for the unit. The end is exclusive: the next range starts at
    // this offset and holds just the three packets of its unit.
    EXPECT_EQ(6 * 188, end);
    ASSERT_EQ(0, writer.WriteAVCVideo(kFrameTicks, WritableBytes(frame), DWORD(frame.size()), FALSE));
    ASSERT_EQ(0, writer.AddNewSeg(start, end));
    EXPECT_EQ(6 * 188, start);
    EXPECT_EQ(9 * 188, end);
    EXPECT_EQ(DWORD(end), writer.GetFileLength());

    // This leaves the writer without a file: the length is 0, byte ranges and writes are refused,
    // and a.ts keeps its nine packets.
    ASSERT_EQ(0, writer.AddNewSeg(std::string()));
    EXPECT_EQ(0u, writer.GetFileLength());
    EXPECT_EQ(RV_ERROR_FAILURE, writer.AddNewSeg(start, end));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.WriteAVCVideo(0, WritableBytes(frame), DWORD(frame.size()), FALSE));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.WriteAudio(0, WritableBytes(frame), DWORD(frame.size()), FALSE));
    EXPECT_EQ(size_t(9 * 188), ReadWholeFile(dir / "a.ts").size());
    // The folder does not exist and is not created, so the new segment cannot be opened.
    EXPECT_NE(0, writer.AddNewSeg(dir / "missing/c.ts"));
}

TEST(TsWriterTest, RefusesBadUnitsAndDropsOversizedOnes)
{
    TempFolder dir;
    LogCapture log;
    CTsWriter audioOnly;
    ASSERT_EQ(0, audioOnly.Init(dir / "a.ts", FALSE, FALSE, 0, 0, FALSE));
    std::string frame = AccessUnit(100, true);
    // Init was told there is no video, so a picture is refused even though the unit itself is well
    // formed.
    EXPECT_EQ(RV_ERROR_FAILURE, audioOnly.WriteAVCVideo(0, WritableBytes(frame), DWORD(frame.size()), TRUE));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, audioOnly.WriteAudio(0, WritableBytes(frame), 0, FALSE));

    CTsWriter writer;
    ASSERT_EQ(0, writer.Init(dir / "v.ts", TRUE, FALSE, 0, 0, FALSE));
    // Fills the 10,000-packet buffer: nothing of it may reach the file, and
    // the caller learns it was lost.
    std::string huge = AccessUnit(9999 * 184, true);
    // 9999 * 184 bytes would fill 9999 packets; the PES header pushes the unit into the 10,000th.
    EXPECT_EQ(RV_ERROR_FAILURE, writer.WriteAVCVideo(0, WritableBytes(huge), DWORD(huge.size()), TRUE));
    EXPECT_EQ(1u, log.Count("the package to large,discard it"));
    // The tables that would have gone ahead of the unit are not in the file either.
    EXPECT_EQ(0u, writer.GetFileLength());
    // A unit over 65,527 bytes has no room in the length field.
    std::string large = AccessUnit(70000, true);
    // The writer stays usable after a drop. 70000 + 8 is over the 16-bit limit of 65535, so the
    // length is written as 0, which leaves it unspecified.
    EXPECT_EQ(0, writer.WriteAVCVideo(kFrameTicks, WritableBytes(large), DWORD(large.size()), TRUE));
    writer.Stop();
    const auto pes = PesOfFile(dir / "v.ts");
    ASSERT_EQ(1u, pes.size());
    EXPECT_EQ(0, pes[0].length);
    EXPECT_EQ(large, pes[0].payload.substr(0, large.size()));
}

TEST(TsWriterTest, PictureShortlyAfterBufferedAudioStartsTheStream)
{
    TempFolder dir;
    LogCapture log;
    std::string frame(300, 'a');
    std::string key = AccessUnit(300, true);
    {
        CTsWriter writer;
        ASSERT_EQ(0, writer.Init(dir / "a.ts", TRUE, FALSE, 0, 0, FALSE));
        ASSERT_EQ(0, writer.WriteAudio(1000, WritableBytes(frame), DWORD(frame.size()), FALSE));
        // The key frame comes 40000 ticks (0.44 s) after audio that is still buffered. It becomes
        // the zero point of the output clock itself, hence its PTS of 90000 and the logged diff=0.
        ASSERT_EQ(0, writer.WriteAVCVideo(1000 + 40000, WritableBytes(key), DWORD(key.size()), TRUE));
        ASSERT_EQ(0, writer.WriteAVCVideo(1000 + 40000 + kFrameTicks, WritableBytes(key), DWORD(key.size()), TRUE));
    }
    const auto pes = PesOfFile(dir / "a.ts");
    // Two pictures, then the single audio frame, which was too small to fill the buffer earlier.
    ASSERT_EQ(3u, pes.size());
    EXPECT_EQ(90000, pes[0].pts);
    EXPECT_EQ(90000 + kFrameTicks, pes[1].pts);
    EXPECT_EQ(0xC0, pes[2].streamId);  // written by the destructor
    EXPECT_EQ(1u, log.Count("get first key,dwTimeStamp=41000,diff=0"));
}
