/*
 * Checks CFlvMultiReader, which presents several FLV files of one folder as a single stream. Init
 * names the folder, AddFlv appends files with their start times, ReadHeader opens the first and
 * GetNextTag then crosses from file to file. Positions count through the files as if they were
 * joined, headers included. With the begin-at-0 flag, the start time of a segment is added to its
 * tags' times. Most tests use small segments built in memory and the fixture's reader; the last
 * one uses segments cut by ffmpeg.
 */
#include "media/flv_multi_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/smart_pointer.h"
#include "media/flv_header.h"
#include "media/flv_tag.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"
#include "tests/support/log_capture.h"

namespace {

// A segment of `count` tags of `size` body bytes, 40 ms apart from 0.
std::string Segment(int count, size_t size, char fill)
{
    std::vector<std::string> tags;
    for (int i = 0; i < count; ++i) {
        tags.push_back(FlvTagBytes(TAG_TYPE_VIDEO, static_cast<UI32>(i * 40), std::string(size, fill)));
    }
    return FlvFileBytes(tags);
}

class FlvMultiReaderTest : public ::testing::Test
{
protected:
    void Write(const std::string& name, const std::string& bytes) { WriteWholeFile(m_dir / name, bytes); }
    int Next(CSmartPointer<CKVFlvTag>& tag)
    {
        // Lets go of the previous tag, so the pointer is empty when the reader fills it through
        // ParaInOut.
        tag = nullptr;
        return m_reader.GetNextTag(tag.ParaInOut());
    }
    // a.flv starts at 0, b.flv at 60000 ms.
    void TwoSegments(BOOL bBegin0)
    {
        Write("a.flv", m_a);
        Write("b.flv", m_b);
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", bBegin0, TRUE));
        ASSERT_EQ(RV_OK, m_reader.AddFlv("a.flv", 0));
        ASSERT_EQ(RV_OK, m_reader.AddFlv("b.flv", 60000));
        ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    }

    // Declared before the reader, so it is destroyed after it and the folder outlives its user.
    TempFolder m_dir;
    CFlvMultiReader m_reader;
    CKVFlvHeader m_header;
    // A segment is 13 bytes plus 15 and the body for each tag: 13 + 3 * 65 = 208 here and 13 + 2 *
    // 45 = 103 for m_b. The position checks build on these sizes.
    const std::string m_a = Segment(3, 50, 'a');
    const std::string m_b = Segment(2, 30, 'b');
};

}  // namespace

TEST_F(FlvMultiReaderTest, SegmentTimesRunOnWithBegin0)
{
    TwoSegments(TRUE);
    CSmartPointer<CKVFlvTag> tag;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(RV_OK, Next(tag));
        EXPECT_EQ(static_cast<UI32>(i * 40), tag->GetTimeStampAll());
    }
    // The fourth call moves on to b.flv by itself; its first tag has time 0 in the file and gets
    // 60000 added.
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(60000u, tag->GetTimeStampAll());
    EXPECT_EQ("b.flv", m_reader.GetFileName().substr(m_dir.Path().size() + 1));
    // 208 for the whole first file, 13 for the second header and 45 for one tag: 266.
    EXPECT_EQ(m_a.size() + 13 + 11 + 30 + 4, m_reader.GetPos());
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(60040u, tag->GetTimeStampAll());
    EXPECT_NE(RV_OK, Next(tag));
    EXPECT_TRUE(m_reader.IsEof());
}

TEST_F(FlvMultiReaderTest, SegmentsKeepTheirTimesWithoutBegin0)
{
    TwoSegments(FALSE);
    const std::vector<TagRecord> tags = ReadTags(m_reader);
    ASSERT_EQ(5u, tags.size());
    // The first tag of b.flv keeps the 0 it has in its file, so times step back at the boundary.
    EXPECT_EQ(0u, tags[3].time);
    EXPECT_EQ(std::string(30, 'b'), tags[3].body);
}

TEST_F(FlvMultiReaderTest, SeeksByPositionAndTime)
{
    TwoSegments(TRUE);
    CSmartPointer<CKVFlvTag> tag;

    // 208 + 13 = 221 is the first tag of b.flv.
    ASSERT_EQ(RV_OK, m_reader.Seek(static_cast<long>(m_a.size() + 13), SEEK_SET));
    EXPECT_EQ(m_a.size() + 13, m_reader.GetPos());
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(60000u, tag->GetTimeStampAll());

    // The first position past a.flv belongs to b.flv, at the start of its header.
    ASSERT_EQ(RV_OK, m_reader.Seek(static_cast<long>(m_a.size()), SEEK_SET));
    EXPECT_EQ(m_a.size(), m_reader.GetPos());

    // With -1 the offset is a time in milliseconds. 30000 lies before the start of b.flv, so the
    // reader goes to the first tag of a.flv, not to the tag nearest that time.
    ASSERT_EQ(RV_OK, m_reader.Seek(30000, -1));
    EXPECT_EQ(13u, m_reader.GetPos());
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(0u, tag->GetTimeStampAll());

    // No segment starts after the time: nothing moves.
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.Seek(70000, -1));
    // Still behind the one tag read since the last seek: 13 + 65 = 78.
    EXPECT_EQ(13u + 11 + 50 + 4, m_reader.GetPos());

    LogCapture capture;
    // 311 is the joined length, one past the last byte; SEEK_SET refuses it, though SEEK_END
    // reaches the same position below.
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.Seek(static_cast<long>(m_a.size() + m_b.size()), SEEK_SET));
    EXPECT_EQ(1u, CountAssertions(capture, "flv_multi_reader.cpp", "FALSE"));

    ASSERT_EQ(RV_OK, m_reader.Seek(0, SEEK_END));
    EXPECT_EQ(m_a.size() + m_b.size(), m_reader.GetPos());
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, m_reader.Seek(0, SEEK_CUR));
}

TEST_F(FlvMultiReaderTest, WaitsForASegmentStillDownloading)
{
    Write("a.flv", m_a);
    ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", TRUE, TRUE));
    ASSERT_EQ(RV_OK, m_reader.AddFlv("a.flv", 0));
    ASSERT_EQ(RV_OK, m_reader.AddFlv("b.flv", 60000));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    for (int i = 0; i < 3; ++i) {
        CSmartPointer<CKVFlvTag> tag;
        ASSERT_EQ(RV_OK, Next(tag));
    }
    // The length in front of segment 1, which is the size of a.flv.
    EXPECT_EQ(m_a.size(), m_reader.GetRecordFullLen(1));

    LogCapture capture;
    CSmartPointer<CKVFlvTag> tag;
    // The segment is listed but not on disk. That is a failure the caller can retry, not the end
    // of the stream.
    EXPECT_EQ(RV_ERROR_FAILURE, Next(tag));
    EXPECT_EQ(1u, capture.Count("file still don't download,file =" + m_dir / "b.flv"));
    EXPECT_FALSE(m_reader.IsEof());
    // The first segment may have been measured while it was written.
    EXPECT_FALSE(m_reader.IsGetAllFiles());
    // The 208 reported above is gone: the size of a.flv has been dropped, and it is back once both
    // files are present.
    EXPECT_EQ(0u, m_reader.GetRecordFullLen(1));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_flvs[i]->m_FileSize != 0"));

    // Once it is there, reading goes on with it.
    Write("b.flv", m_b);
    // The failed call kept the reader's place, so the same call now opens b.flv.
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(60000u, tag->GetTimeStampAll());
    EXPECT_TRUE(m_reader.IsGetAllFiles());
    EXPECT_EQ(m_a.size(), m_reader.GetRecordFullLen(1));
}

TEST_F(FlvMultiReaderTest, RecordLengthsAndReadingBackFromTheFirstSegment)
{
    // Header and tag overhead are taken off, so the files are exactly 1000, 2000 and 3000 bytes
    // long.
    Write("1.flv", Segment(1, 1000 - 13 - 15, '1'));
    Write("2.flv", Segment(1, 2000 - 13 - 15, '2'));
    Write("3.flv", Segment(1, 3000 - 13 - 15, '3'));
    ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", FALSE, TRUE));
    for (const char* name : {"1.flv", "2.flv", "3.flv"}) {
        ASSERT_EQ(RV_OK, m_reader.AddFlv(name, 0));
    }
    // The two files before index 2: 1000 + 2000.
    EXPECT_EQ(3000u, m_reader.GetRecordFullLen(2));
    LogCapture capture;
    // An index equal to the number of files gives 0, not the total length.
    EXPECT_EQ(0u, m_reader.GetRecordFullLen(3));
    EXPECT_EQ(1u, capture.Count("Assert failed: nNum < m_flvs.size()"));

    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    EXPECT_EQ(3u, ReadTags(m_reader).size());
    EXPECT_EQ(3000u + 3000, m_reader.GetPos());
    // Reading the header again goes back to the first segment, even from the end of the last.
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    EXPECT_EQ(13u, m_reader.GetPos());
    EXPECT_EQ(3u, ReadTags(m_reader).size());
}

TEST_F(FlvMultiReaderTest, DamagedSegments)
{
    // A wrong previous tag size ends the segment; the next one follows.
    std::vector<std::string> tags = {FlvTagBytes(TAG_TYPE_AUDIO, 0, "x"), FlvTagBytes(TAG_TYPE_AUDIO, 20, "y"),
                                     FlvTagBytes(TAG_TYPE_AUDIO, 40, "z")};
    // The last byte of a tag is the low byte of its previous tag size, so the tag itself stays
    // intact.
    tags[1].back() ^= 1;
    Write("a.flv", FlvFileBytes(tags));
    Write("b.flv", m_b);
    ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", FALSE, TRUE));
    ASSERT_EQ(RV_OK, m_reader.AddFlv("a.flv", 0));
    ASSERT_EQ(RV_OK, m_reader.AddFlv("b.flv", 60000));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    // The tag with the wrong size is not delivered, and neither is the good one after it: the
    // second call already gives the first tag of b.flv.
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(std::string(30, 'b'), tag->GetData()->FlattenPackage());

    // An undecodable tag header stays in its segment.
    CFlvMultiReader broken;
    tags[1] = FlvTagBytes(TAG_TYPE_AUDIO, 20, "y");
    // The first byte is the tag type, and 5 is none of FLV's 8, 9 and 18.
    tags[1][0] = 0x05;
    Write("c.flv", FlvFileBytes(tags));
    ASSERT_EQ(RV_OK, broken.Init(m_dir.Path() + "/", FALSE, TRUE));
    ASSERT_EQ(RV_OK, broken.AddFlv("c.flv", 0));
    ASSERT_EQ(RV_OK, broken.AddFlv("b.flv", 60000));
    ASSERT_EQ(RV_OK, broken.ReadHeader(m_header));
    int rv = RV_OK;
    // Unlike a wrong size, this stops the reading with an error, and the reader stays in c.flv
    // instead of going on to b.flv.
    EXPECT_EQ(1u, ReadTags(broken, &rv).size());
    EXPECT_EQ(RV_ERROR_PARSE_FAILED, rv);
    EXPECT_EQ(m_dir / "c.flv", broken.GetFileName());
}

TEST_F(FlvMultiReaderTest, RefusalsAndTheEmptyList)
{
    LogCapture capture;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, m_reader.Init("", FALSE, TRUE));
    EXPECT_EQ(1u, capture.Count("Assert failed: strPath.length() > 0"));
    CInputPackage bytes(m_a);
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, m_reader.Init(bytes.Get()));

    ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", FALSE, TRUE));
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.ReadHeader(m_header));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_currentIndex >=0"));
    CSmartPointer<CKVFlvTag> tag;
    EXPECT_EQ(RV_ERROR_FAILURE, Next(tag));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_flvFile.Get()"));
    // The largest 32-bit value means that no file is open.
    EXPECT_EQ(0xFFFFFFFFu, m_reader.GetPos());

    // Names from an index never leave the folder.
    for (const char* name : {"../a.flv", "/tmp/a.flv", "", "sub/../../a.flv"}) {
        // The last name goes down into a folder before it climbs out, so a look at its beginning
        // alone wouldn't catch it.
        EXPECT_EQ(RV_ERROR_INVALID_ARG, m_reader.AddFlv(name, 0)) << name;
    }
    EXPECT_EQ(0u, m_reader.GetRecordFullLen(0));

    Write("a.flv", m_a);
    ASSERT_EQ(RV_OK, m_reader.AddFlv("a.flv", 0));
    DWORD start = 0;
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, m_reader.GetRTag(tag.ParaInOut(), start));
    // Clear empties the list as well, so reading the header fails again as it did before the first
    // AddFlv.
    m_reader.Clear();
    EXPECT_EQ(0xFFFFFFFFu, m_reader.GetPos());
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.ReadHeader(m_header));
}

TEST_F(FlvMultiReaderTest, InitAgainLeavesNoSegmentOpen)
{
    TwoSegments(TRUE);
    ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", TRUE, TRUE));
    // A second Init closes the file but keeps the list. ReadHeader then fails, while GetNextTag
    // below opens the first segment itself.
    EXPECT_EQ(0xFFFFFFFFu, m_reader.GetPos());
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.ReadHeader(m_header));
    // Reading starts over with the first segment, shifted by its start.
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(std::string(50, 'a'), tag->GetData()->FlattenPackage());
}

namespace {

// Segments of one encoding cut by ffmpeg's segment muxer, with their start
// times in ms from its list.
std::vector<std::pair<std::string, DWORD>> MakeSegments(const TempFolder& dir, const std::string& reset)
{
    // The setting is part of the file names, so the two runs can share a folder.
    const std::string list = dir / ("list" + reset + ".csv");
    // ASSERT can't be used in a function that returns a value; a failure here shows up again in
    // the caller's check for two segments. A key frame each second lets the muxer cut at 2
    // seconds.
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=16000", "-t", "4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0",
                        "-c:a", "aac", "-map", "0", "-map", "1", "-f", "segment", "-segment_time", "2",
                        "-segment_format", "flv", "-reset_timestamps", reset, "-segment_list", list,
                        "-segment_list_type", "csv", dir / ("r" + reset + "_%d.flv")}));
    std::vector<std::pair<std::string, DWORD>> segments;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        const size_t comma = line.find(',');
        // A line holds name, start and end, and stod stops at the second comma. Adding 0.5 rounds,
        // so that 2.023 seconds can't become 2022 ms.
        segments.emplace_back(line.substr(0, comma), static_cast<DWORD>(std::stod(line.substr(comma + 1)) * 1000 + 0.5));
    }
    return segments;
}

// Audio and video frames only: no script data and no codec headers, which
// every segment repeats at its start.
std::vector<TagRecord> MediaFrames(const std::vector<TagRecord>& tags)
{
    std::vector<TagRecord> frames;
    for (const TagRecord& tag : tags) {
        // The second byte is 1 for both AVC units and raw AAC data, and 0 for their codec headers.
        if (tag.type != TAG_TYPE_DATA && tag.body.size() > 1 && tag.body[1] == 1) {
            frames.push_back(tag);
        }
    }
    return frames;
}

}  // namespace

TEST_F(FlvMultiReaderTest, FfmpegSegmentsReadAsOneStream)
{
    std::vector<TagRecord> frames[2];
    std::vector<std::pair<std::string, DWORD>> segments;
    // The same switch drives ffmpeg and the reader: times that restart in each file need the start
    // added, and times that run on must be left alone.
    for (int reset = 0; reset < 2; ++reset) {
        segments = MakeSegments(m_dir, std::to_string(reset));
        ASSERT_EQ(2u, segments.size());
        CFlvMultiReader reader;
        ASSERT_EQ(RV_OK, reader.Init(m_dir.Path() + "/", reset == 1, TRUE));
        for (const auto& segment : segments) {
            ASSERT_EQ(RV_OK, reader.AddFlv(segment.first, segment.second));
        }
        ASSERT_TRUE(reader.IsGetAllFiles());
        ASSERT_EQ(RV_OK, reader.ReadHeader(m_header));
        int rv = RV_OK;
        frames[reset] = MediaFrames(ReadTags(reader, &rv));
        // Running off the last segment ends with this code, where a missing file gives
        // RV_ERROR_FAILURE.
        EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
        EXPECT_TRUE(reader.IsEof());
    }
    // Segments whose times restart at 0 read like those that keep them.
    ASSERT_GT(frames[0].size(), 150u);
    // Four seconds hold 100 video frames and about 62 AAC frames of 1024 samples, hence the bound
    // of 150.
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t i = 0; i < frames[0].size(); ++i) {
        EXPECT_EQ(frames[0][i].time, frames[1][i].time) << i;
        EXPECT_EQ(frames[0][i].type, frames[1][i].type) << i;
    }

    // The reader of the last list lands where a seek says.
    ASSERT_EQ(RV_OK, m_reader.Init(m_dir.Path() + "/", TRUE, TRUE));
    // The list is the one from the second run, whose times restart, so the reader was set up to
    // add the starts.
    for (const auto& segment : segments) {
        ASSERT_EQ(RV_OK, m_reader.AddFlv(segment.first, segment.second));
    }
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    const DWORD firstSize = m_reader.GetRecordFullLen(1);
    CSmartPointer<CKVFlvTag> tag;
    // Skips the second file's header and lands on its first tag, which is ffmpeg's script data.
    ASSERT_EQ(RV_OK, m_reader.Seek(static_cast<long>(firstSize + 13), SEEK_SET));
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(TAG_TYPE_DATA, tag->GetTagType());
    EXPECT_EQ(segments[1].second, tag->GetTimeStampAll());

    // One millisecond before the second start is still the first segment. The start itself has no
    // later segment behind it, so that seek fails.
    ASSERT_EQ(RV_OK, m_reader.Seek(static_cast<long>(segments[1].second - 1), -1));
    EXPECT_EQ(13u, m_reader.GetPos());
    EXPECT_EQ(m_dir / segments[0].first, m_reader.GetFileName());
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.Seek(static_cast<long>(segments[1].second), -1));
}
