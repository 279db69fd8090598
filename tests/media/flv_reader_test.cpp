/*
 * Tests CFlvReader on bytes laid out by hand, so that positions, sizes and return codes can be
 * checked exactly. The inputs are finished files, files that still grow, and memory packages in
 * one or many blocks. A reader is set up with Init, then ReadHeader, then GetNextTag until its
 * code tells the end; GetRTag reads the tag that ends at the current position. For a growing file,
 * RV_OK with no tag means that nothing whole has arrived yet, and SetFinish turns waiting into a
 * final result.
 */
#include "media/flv_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/smart_pointer.h"
#include "media/flv_header.h"
#include "media/flv_tag.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_chain.h"

namespace {

// Three tags of 100, 20 and 7 body bytes.
std::vector<std::string> ThreeTags()
{
    // A tag takes its body plus 15 bytes: 11 of header and 4 of trailing size. After the 13
    // leading bytes, the tags start at 13, 128 and 163, and the file ends at 185.
    return {FlvTagBytes(TAG_TYPE_VIDEO, 0, std::string(100, 'v')), FlvTagBytes(TAG_TYPE_AUDIO, 23, std::string(20, 'a')),
            FlvTagBytes(TAG_TYPE_VIDEO, 40, std::string(7, 'w'))};
}

class FlvReaderTest : public ::testing::Test
{
protected:
    // A complete file on disk.
    void OpenFile(const std::string& bytes, BOOL finished = TRUE)
    {
        WriteWholeFile(m_path, bytes);
        // ASSERT_EQ leaves only this helper when it fails; the calling test carries on with a
        // reader that has no input.
        ASSERT_EQ(RV_OK, m_reader.Init(m_path, FALSE, finished));
    }
    int Next(CSmartPointer<CKVFlvTag>& tag)
    {
        // Lets go of the previous tag first, so that an empty pointer after the call shows that
        // the reader handed out nothing.
        tag = nullptr;
        return m_reader.GetNextTag(tag.ParaInOut());
    }

    // Declared first and so destroyed last: the reader is gone before its folder is removed.
    TempFolder m_dir;
    std::string m_path = m_dir / "x.flv";
    CFlvReader m_reader;
    CKVFlvHeader m_header;
};

}  // namespace

TEST_F(FlvReaderTest, CompleteFileEndsAfterItsTags)
{
    OpenFile(FlvFileBytes(ThreeTags()));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    EXPECT_EQ(13u, m_reader.GetPos());
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    ASSERT_TRUE(tag.Get());
    EXPECT_EQ(100u, tag->GetDataSize());
    // 13 + 11 + 100 + 4: the position after a read already lies behind the trailing size field, at
    // the start of the next tag.
    EXPECT_EQ(128u, m_reader.GetPos());
    ASSERT_EQ(RV_OK, Next(tag));
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(40u, tag->GetTimeStampAll());

    // The end shows as 10015, or as 10001 when the last read had not run
    // into it yet.
    int rv = Next(tag);
    if (rv == RV_ERROR_FAILURE) {
        rv = Next(tag);
    }
    EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
    EXPECT_FALSE(tag.Get());
    EXPECT_TRUE(m_reader.IsEof());
}

TEST_F(FlvReaderTest, MemoryInputEndsWithInvalidState)
{
    CInputPackage input(FlvFileBytes(ThreeTags()));
    ASSERT_EQ(RV_OK, m_reader.Init(input.Get()));
    // Memory input counts as finished from the start, so there is no SetFinish and no waiting for
    // more.
    EXPECT_TRUE(m_reader.IsFinish());
    EXPECT_EQ(input.Get().GetPackageLength(), FlvFileBytes(ThreeTags()).size());
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    int rv = RV_OK;
    EXPECT_EQ(3u, ReadTags(m_reader, &rv).size());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
}

// Tags crossing the borders of small blocks, empty blocks among them, read
// the same as from one block, forwards and backwards.
TEST_F(FlvReaderTest, MemoryInputSplitIntoBlocksReadsTheSameTags)
{
    const std::string bytes = FlvFileBytes(ThreeTags());
    CInputPackage flat(bytes);
    ASSERT_EQ(RV_OK, m_reader.Init(flat.Get()));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    const std::vector<TagRecord> expected = ReadTags(m_reader);
    ASSERT_EQ(3u, expected.size());

    // A block of 11 ends inside the 13 leading bytes, and the sizes with zeros put empty blocks
    // between parts of one field. The last entry is a single block, as a control.
    const std::vector<size_t> pieces[] = {{1}, {2, 0, 3}, {11}, {15, 0, 0, 1}, {100}, {bytes.size()}};
    for (const auto& sizes : pieces) {
        CPackageChain chain(bytes, sizes);
        CFlvReader reader;
        ASSERT_EQ(RV_OK, reader.Init(chain.Head())) << sizes[0];
        ASSERT_EQ(RV_OK, reader.ReadHeader(m_header)) << sizes[0];
        int rv = RV_OK;
        EXPECT_TRUE(expected == ReadTags(reader, &rv)) << sizes[0];
        EXPECT_EQ(RV_ERROR_INVALID_STATE, rv) << sizes[0];

        CSmartPointer<CKVFlvTag> tag;
        DWORD start = 0;
        ASSERT_EQ(RV_OK, reader.Seek(0, SEEK_END));
        ASSERT_EQ(RV_OK, reader.GetRTag(tag.ParaInOut(), start)) << sizes[0];
        EXPECT_EQ(40u, tag->GetTimeStampAll());
        // The last tag has 7 body bytes and so takes 22, which puts its start at 163 of 185.
        EXPECT_EQ(bytes.size() - 22, start);
        // Reading must leave the caller's chain at its full length, so that the same data can be
        // read again.
        EXPECT_EQ(bytes.size(), chain.Head().GetPackageLength());
    }
}

TEST_F(FlvReaderTest, WrongPreviousSizeSkipsThatTag)
{
    std::vector<std::string> tags = ThreeTags();
    // The last byte of a tag is the low byte of its trailing size, which counts header and body.
    // For the 20-byte body the size of 31 becomes 30 and no longer fits.
    tags[1].back() ^= 1;
    OpenFile(FlvFileBytes(tags));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    LogCapture capture;
    CSmartPointer<CKVFlvTag> tag;
    EXPECT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(RV_ERROR_FAILURE, Next(tag));
    EXPECT_FALSE(tag.Get());
    EXPECT_EQ(1u, capture.Count("can't read, file pos="));
    // The reader has moved past the mismatched tag, so a caller can go on after this error and
    // loses only that one.
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(40u, tag->GetTimeStampAll());
}

TEST_F(FlvReaderTest, UndecodableTagHeader)
{
    std::vector<std::string> tags = ThreeTags();
    // The first byte of a tag is its type; 5 is none of audio (8), video (9) or script data (18).
    tags[1][0] = 0x05;
    OpenFile(FlvFileBytes(tags));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    LogCapture capture;
    CSmartPointer<CKVFlvTag> tag;
    EXPECT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(RV_ERROR_PARSE_FAILED, Next(tag));
    // The log carries the inner code 10001, while the caller gets RV_ERROR_PARSE_FAILED.
    EXPECT_EQ(1u, capture.Count("decode error, rv=10001"));
}

TEST_F(FlvReaderTest, GrowingFileHandsOutOnlyWholeTags)
{
    std::vector<std::string> tags;
    for (UI32 i = 0; i < 30; ++i) {
        // Each tag has its own length, letter and time, so a tag skipped, repeated or read from a
        // wrong offset cannot pass for another.
        tags.push_back(FlvTagBytes(TAG_TYPE_VIDEO, i * 40, std::string(700 + i, static_cast<char>('a' + i))));
    }
    const std::string whole = FlvFileBytes(tags);
    // 27 tags end at byte 19669 and the 28th would end at 20411, so this cut falls inside the
    // 28th. It is also beyond the 16 KB that a growing file needs.
    const size_t cut = 20000;
    OpenFile(whole.substr(0, cut), FALSE);
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));

    int rv = RV_ERROR_FAILURE;
    std::vector<TagRecord> read = ReadTags(m_reader, &rv);
    EXPECT_EQ(RV_OK, rv);
    const size_t wholeTags = read.size();
    EXPECT_LT(wholeTags, tags.size());
    EXPECT_GT(wholeTags, 20u);

    // Nothing more until bytes arrive; then the cut tag comes whole.
    CSmartPointer<CKVFlvTag> tag;
    EXPECT_EQ(RV_OK, Next(tag));
    EXPECT_FALSE(tag.Get());
    AppendToFile(m_path, whole.substr(cut));
    ASSERT_EQ(RV_OK, Next(tag));
    ASSERT_TRUE(tag.Get());
    // Tag numbers start at 0, so the count of tags read so far is also the number of the next one:
    // after 27 tags it has time 27 * 40 = 1080.
    EXPECT_EQ(wholeTags * 40, tag->GetTimeStampAll());
    EXPECT_EQ(std::string(700 + wholeTags, static_cast<char>('a' + wholeTags)), tag->GetData()->FlattenPackage());

    EXPECT_EQ(RV_OK, m_reader.SetFinish());
    read = ReadTags(m_reader, &rv);
    // Less the tags read before the cut and the one read just above: 30 - 27 - 1 leaves 2.
    EXPECT_EQ(tags.size() - wholeTags - 1, read.size());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, rv);
}

TEST_F(FlvReaderTest, CompleteFileStillBeingCopiedReadsWhatArrived)
{
    // A segment opened as complete while its copy goes on: a tag that has
    // arrived by the time it is read comes whole, however long the file
    // was when reading began.
    const std::vector<std::string> tags = {FlvTagBytes(TAG_TYPE_VIDEO, 0, std::string(100, 'v')),
                                           FlvTagBytes(TAG_TYPE_VIDEO, 40, std::string(100000, 'w'))};
    const std::string whole = FlvFileBytes(tags);
    // The second tag runs from 128 to 100143, so its header is there when the file is opened but
    // the end of its body is not.
    const size_t cut = 90000;
    OpenFile(whole.substr(0, cut));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    AppendToFile(m_path, whole.substr(cut));
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(100000u, tag->GetDataSize());
    EXPECT_EQ(whole.size(), m_reader.GetPos());
}

TEST_F(FlvReaderTest, GrowingFileNeedsSixteenKilobytesForItsHeader)
{
    LogCapture capture;
    // The content does not matter here: Init accepts the file, and ReadHeader turns it down for
    // its length alone.
    OpenFile(std::string(10000, 'F'), FALSE);
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.ReadHeader(m_header));
    EXPECT_EQ(1u, capture.Count("too small,nFileLen=10000,file=" + m_path));
}

TEST_F(FlvReaderTest, FinishingAGrowingFileAfterAShortRead)
{
    // The large first tag ends at 17028, which lifts even the shortened file over the 16 KB
    // minimum. Leaving off 100 bytes then cuts only the audio tag.
    const std::vector<std::string> tags = {FlvTagBytes(TAG_TYPE_VIDEO, 0, std::string(17000, 'v')),
                                           FlvTagBytes(TAG_TYPE_AUDIO, 9, std::string(300, 'a'))};
    const std::string whole = FlvFileBytes(tags);
    OpenFile(whole.substr(0, whole.size() - 100), FALSE);
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    int rv = RV_ERROR_FAILURE;
    EXPECT_EQ(1u, ReadTags(m_reader, &rv).size());
    EXPECT_EQ(RV_OK, rv);

    // Completed before SetFinish: the tag at the resume position comes whole.
    AppendToFile(m_path, whole.substr(whole.size() - 100));
    ASSERT_EQ(RV_OK, m_reader.SetFinish());
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(9u, tag->GetTimeStampAll());

    // Never completed: the short read reports the end.
    CFlvReader never;
    WriteWholeFile(m_dir / "y.flv", whole.substr(0, whole.size() - 100));
    ASSERT_EQ(RV_OK, never.Init(m_dir / "y.flv", FALSE, FALSE));
    ASSERT_EQ(RV_OK, never.ReadHeader(m_header));
    EXPECT_EQ(1u, ReadTags(never).size());
    ASSERT_EQ(RV_OK, never.SetFinish());
    // This reader is called directly and not through Next, so the old tag has to be dropped by
    // hand.
    tag = nullptr;
    EXPECT_EQ(RV_ERROR_FAILURE, never.GetNextTag(tag.ParaInOut()));
}

// Recordings grow past 2 GiB: the resume position must not wrap (a sparse
// file puts two tags there without writing the gigabytes before them).
TEST_F(FlvReaderTest, ResumesBeyondTwoGigabytes)
{
    // Just above the largest signed 32-bit value, so a position kept in such a type would turn
    // negative.
    const long long far = (1LL << 31) + 100;
    {
        std::ofstream out(m_path, std::ios::binary);
        out << FlvFileBytes({});
        // Seeking past the end and writing there leaves a hole that reads as zeros, so the test
        // seeks over it instead of reading through it.
        out.seekp(far);
        out << FlvTagBytes(TAG_TYPE_VIDEO, 7, "first") << FlvTagBytes(TAG_TYPE_AUDIO, 8, "second");
    }
    ASSERT_EQ(RV_OK, m_reader.Init(m_path, FALSE, TRUE));
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    // Relies on long having 64 bits; in 32 bits the cast could not hold this offset.
    ASSERT_EQ(RV_OK, m_reader.Seek(static_cast<long>(far), SEEK_SET));
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(7u, tag->GetTimeStampAll());
    // Reopened at the resume position: the tag after the first.
    ASSERT_EQ(RV_OK, m_reader.SetFinish());
    ASSERT_EQ(RV_OK, Next(tag));
    EXPECT_EQ(8u, tag->GetTimeStampAll());
}

TEST_F(FlvReaderTest, DamagedHeaderStopsAGrowingFileUntilFinished)
{
    std::vector<std::string> tags = {FlvTagBytes(TAG_TYPE_VIDEO, 0, std::string(17000, 'v')),
                                     FlvTagBytes(TAG_TYPE_AUDIO, 9, std::string(30, 'a'))};
    tags[1][0] = 0x05;
    OpenFile(FlvFileBytes(tags), FALSE);
    ASSERT_EQ(RV_OK, m_reader.ReadHeader(m_header));
    CSmartPointer<CKVFlvTag> tag;
    ASSERT_EQ(RV_OK, Next(tag));
    // While the file may still grow, an undecodable header is treated like missing data: repeated
    // calls neither fail nor move past it. Only SetFinish brings the error out.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RV_OK, Next(tag));
        EXPECT_FALSE(tag.Get());
    }
    ASSERT_EQ(RV_OK, m_reader.SetFinish());
    EXPECT_EQ(RV_ERROR_PARSE_FAILED, Next(tag));
}

TEST_F(FlvReaderTest, ReadsBackwardsFromTheEnd)
{
    const std::string bytes = FlvFileBytes(ThreeTags());
    OpenFile(bytes);
    ASSERT_EQ(RV_OK, m_reader.Seek(0, SEEK_END));
    CSmartPointer<CKVFlvTag> tag;
    DWORD start = 0;
    ASSERT_EQ(RV_OK, m_reader.GetRTag(tag.ParaInOut(), start));
    EXPECT_EQ(40u, tag->GetTimeStampAll());
    EXPECT_EQ(bytes.size() - 22, start);
    // Reading backwards leaves the position where it was, so a second GetRTag without a seek would
    // return the same tag.
    EXPECT_EQ(bytes.size(), m_reader.GetPos());

    // Walking on: seek to the reported start first.
    ASSERT_EQ(RV_OK, m_reader.Seek(static_cast<long>(start), SEEK_SET));
    tag = nullptr;
    ASSERT_EQ(RV_OK, m_reader.GetRTag(tag.ParaInOut(), start));
    EXPECT_EQ(23u, tag->GetTimeStampAll());
    // The 20-byte body takes 35 bytes with header and size field: 163 - 35 = 128.
    EXPECT_EQ(128u, start);
}

TEST_F(FlvReaderTest, RefusalsAndTheEmptyState)
{
    LogCapture capture;
    CSmartPointer<CKVFlvTag> tag;
    DWORD start = 0;
    // Without an input, the calls return errors or end values instead of failing hard. Six calls
    // are made, but only four of them log the assertion.
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.ReadHeader(m_header));
    EXPECT_EQ(RV_ERROR_FAILURE, Next(tag));
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.GetRTag(tag.ParaInOut(), start));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, m_reader.Seek(0, SEEK_SET));
    EXPECT_EQ(0xFFFFFFFFu, m_reader.GetPos());
    EXPECT_TRUE(m_reader.IsEof());
    EXPECT_EQ(4u, capture.Count("Assert failed: m_flvFile.Get()"));

    EXPECT_EQ(RV_ERROR_FILE_OPEN, m_reader.Init(m_dir / "missing.flv", FALSE, TRUE));
    EXPECT_EQ(0xFFFFFFFFu, m_reader.GetPos());
    // A failed open still records the file name but leaves the reader empty, so the next Init
    // works without a Clear.
    EXPECT_EQ(m_dir / "missing.flv", m_reader.GetFileName());

    OpenFile(FlvFileBytes(ThreeTags()));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, m_reader.Init(m_path, FALSE, TRUE));
    CInputPackage input(FlvFileBytes({}));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, m_reader.Init(input.Get()));
    EXPECT_EQ(RV_ERROR_FAILURE, m_reader.Seek(0, -1));
    // The refused Init calls and the refused Seek have not disturbed the open file: its header
    // still reads from the start.
    EXPECT_EQ(RV_OK, m_reader.ReadHeader(m_header));

    // Clear brings back the empty state, after which Init is accepted again.
    m_reader.Clear();
    EXPECT_EQ(0xFFFFFFFFu, m_reader.GetPos());
    EXPECT_EQ(RV_OK, m_reader.Init(m_path, FALSE, TRUE));
}
