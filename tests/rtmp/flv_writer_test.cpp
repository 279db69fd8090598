// The writer against ffprobe and our own reader.
#include "rtmp/flv_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "rtmp/amf.h"
#include "rtmp/flv_data.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// One tag read back from a file, copied into plain values so that whole lists can be compared in a
// single EXPECT_EQ. The body still includes the leading codec byte of audio and video.
struct WrittenTag
{
    int type;
    // The full 32-bit time, with the extension byte already joined to the lower 24 bits.
    UI32 time;
    UI32 streamId;
    std::string body;
    bool operator==(const WrittenTag& other) const
    {
        return type == other.type && time == other.time && streamId == other.streamId && body == other.body;
    }
};

// Lets gtest print a tag when a comparison fails. The body is binary and can be long, so its size
// stands in for it, as in "9@40#0:812 bytes".
std::ostream& operator<<(std::ostream& out, const WrittenTag& tag)
{
    return out << tag.type << "@" << tag.time << "#" << tag.streamId << ":" << tag.body.size() << " bytes";
}

// Reads the tags of a file in order. The loop stops at the first tag that fails or is missing, so
// a damaged tail shows up as a shorter list and callers must check the count or content. A file
// that cannot be opened fails the test and gives an empty list.
std::vector<WrittenTag> ReadAllTags(const std::string& path, CKVFlvHeader* header = nullptr)
{
    CFlvReader reader;
    std::vector<WrittenTag> tags;
    if (reader.Init(path, FALSE, TRUE) != RV_OK) {
        ADD_FAILURE() << "cannot open " << path;
        return tags;
    }
    CKVFlvHeader localHeader;
    // Called even when the caller wants no header, because it moves the reader on to the first
    // tag.
    EXPECT_EQ(RV_OK, reader.ReadHeader(header ? *header : localHeader));
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        if (reader.GetNextTag(tag.ParaInOut()) != RV_OK || tag.Get() == nullptr) {
            break;
        }
        tags.push_back({static_cast<int>(tag->GetTagType()), tag->GetTimeStampAll(), tag->GetStreamID(),
                        tag->GetData()->FlattenPackage()});
    }
    return tags;
}

// Strips the leading codec byte, because WriteAudio and WriteVideo put it in front themselves. The
// body must not be empty, or substr throws.
std::string Payload(const WrittenTag& tag)
{
    return tag.body.substr(1);
}

// Finds a number in an onMetaData body, or gives -1 when the key is absent. The cast to CAmfNumber
// is unchecked, so ask for keys with numeric values.
double MetaNumber(const std::string& body, const std::string& key)
{
    // Cuts off the closing 00 00 09 before decoding, so the body must be at least three bytes
    // long.
    CInputPackage package(body.substr(0, body.size() - 3));
    CKVFlvData data(package.Get(), TRUE);
    EXPECT_EQ(RV_OK, data.Decode());
    EXPECT_EQ("onMetaData", data.GetName());
    std::string name;
    CAmfType* value = nullptr;
    for (DWORD i = 0; data.GetArray() && data.GetArray()->GetKeyValue(i, name, value) == RV_OK; ++i) {
        if (name == key) {
            return static_cast<CAmfNumber*>(value)->GetValue();
        }
    }
    return -1;
}

class FlvWriterTest : public ::testing::Test
{
protected:
    // Must stay declared before m_path, whose initializer uses it; members are initialized in
    // declaration order.
    TempFolder m_folder;
    std::string m_path = m_folder / "out.flv";
};

}  // namespace

// An ffmpeg-made H.264/AAC file, taken apart by the reader and written again
// through the registered streams: ffprobe reads the same packets and the
// metadata, and the reader gets the same tags back.
TEST_F(FlvWriterTest, RewrittenFileReadsBackInFfprobeAndReader)
{
    const std::string source = m_folder / "source.flv";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine=frequency=1000:sample_rate=44100", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-g", "25", "-c:a", "aac", "-ac", "1", "-f", "flv", source}));
    std::vector<WrittenTag> media;
    for (const WrittenTag& tag : ReadAllTags(source)) {
        // The source's own script data is left out, since the test writes its metadata through
        // CreateMetaData.
        if (tag.type != TAG_TYPE_DATA) {
            media.push_back(tag);
        }
    }
    // Two seconds at 25 frames a second give about 50 video tags, and the audio tags come on top.
    ASSERT_GT(media.size(), 50u);

    // The base is added to each time passed in and the writer subtracts it again, so the file must
    // carry the source's times.
    const DWORD base = 5000;
    CFlvWriter writer;
    ASSERT_EQ(RV_OK, writer.Init(m_path, base, FALSE, CFlvWriter::LAYOUT_AUDIO_VIDEO));
    // Starting at 99 proves that the calls set the indexes. Audio and video streams are numbered
    // separately, so both get 0.
    DWORD audio = 99, video = 99;
    ASSERT_EQ(RV_OK, writer.CreateAudioStream(FLV_SOUND_AAC, FLV_SOUND_RATE_44K, FALSE, FALSE, audio));
    ASSERT_EQ(RV_OK, writer.CreateVideoStream(FLV_VIDEO_CODEC_AVC, video));
    EXPECT_EQ(0u, audio);
    EXPECT_EQ(0u, video);
    DWORD metaPos = 0, metaLen = 0;
    // TRUE writes the fields even when they are zero, which reserves the room for the real values.
    // The tag starts at 13: nine bytes of file header and the four-byte size field behind it.
    ASSERT_EQ(RV_OK, writer.CreateMetaData(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, metaPos, metaLen, TRUE));
    EXPECT_EQ(13u, metaPos);

    std::vector<DWORD> positions;
    for (const WrittenTag& tag : media) {
        positions.push_back(writer.GetPos());
        const BYTE first = static_cast<BYTE>(tag.body[0]);
        if (tag.type == TAG_TYPE_AUDIO) {
            // The writer builds this byte from the settings given to CreateAudioStream, so the
            // source has to use the same ones for the bodies to match later.
            ASSERT_EQ(first, CKVFlvTag::GetAudioType(FLV_SOUND_AAC, FLV_SOUND_RATE_44K, FALSE, FALSE));
            ASSERT_EQ(RV_OK, writer.WriteAudio(audio, Payload(tag), base + tag.time));
        } else {
            // Half of the video through each form of the call.
            const FlvVideoFrame frame = static_cast<FlvVideoFrame>(first >> 4);
            const std::string payload = Payload(tag);
            // The position of this tag is already in the list, so the size is odd for the first
            // tag, even for the second, and so on.
            if (positions.size() % 2) {
                ASSERT_EQ(RV_OK, writer.WriteVideo(video, frame, payload, base + tag.time));
            } else {
                CInputPackage package(payload);
                ASSERT_EQ(RV_OK, writer.WriteVideo(video, frame, package.Get(), base + tag.time));
                // Writing from a package must not consume or change the caller's data.
                EXPECT_EQ(payload, package.Get().FlattenPackage());
            }
        }
    }
    // The real values, rewritten in place over the placeholder.
    const DWORD end = writer.GetPos();
    // The rewrite works because both calls write the same fields at the same length. A longer tag
    // would run into the first media tag, which is why len is compared with metaLen.
    ASSERT_EQ(RV_OK, writer.Seek(metaPos, SEEK_SET));
    DWORD pos = 0, len = 0;
    ASSERT_EQ(RV_OK, writer.CreateMetaData(7, 320, 240, 400, 25, FLV_VIDEO_CODEC_AVC, 64, 40.0, FLV_SOUND_AAC, 0, pos,
                                           len, TRUE));
    EXPECT_EQ(metaPos, pos);
    EXPECT_EQ(metaLen, len);
    // The rewrite leaves the position just behind the metadata; anything written from there would
    // overwrite media tags.
    ASSERT_EQ(RV_OK, writer.Seek(0, SEEK_END));
    EXPECT_EQ(end, writer.GetPos());
    writer.Finished();
    EXPECT_EQ(0xFFFFFFFFu, writer.GetPos());

    EXPECT_EQ("h264,video\naac,audio\n",
              Ffprobe({"-show_entries", "stream=codec_name,codec_type", "-of", "csv=p=0", m_path}));
    EXPECT_EQ("320,240\n",
              Ffprobe({"-select_streams", "v", "-show_entries", "stream=width,height", "-of", "csv=p=0", m_path}));
    const std::string packets = Ffprobe({"-show_entries", "packet=codec_type,dts,size", "-of", "csv=p=0", source});
    // Two empty answers from ffprobe would compare equal, so this first makes sure that there are
    // packets.
    EXPECT_GT(std::count(packets.begin(), packets.end(), '\n'), 50);
    EXPECT_EQ(packets, Ffprobe({"-show_entries", "packet=codec_type,dts,size", "-of", "csv=p=0", m_path}));
    // Both come from the metadata alone.
    EXPECT_EQ("7.000000,40\n",
              Ffprobe({"-show_entries", "format=duration:format_tags=audiodelay", "-of", "csv=p=0", m_path}));

    CKVFlvHeader header;
    std::vector<WrittenTag> written = ReadAllTags(m_path, &header);
    WORD audioNum = 0, videoNum = 0;
    header.GetAVNumber(audioNum, videoNum);
    EXPECT_EQ(1, audioNum);
    EXPECT_EQ(1, videoNum);
    ASSERT_EQ(media.size() + 1, written.size());
    EXPECT_EQ(TAG_TYPE_DATA, written[0].type);
    EXPECT_EQ(320, MetaNumber(written[0].body, "width"));
    EXPECT_EQ(40.0, MetaNumber(written[0].body, "audiodelay"));
    // With the metadata tag gone, the list lines up one to one with the tags that were written.
    written.erase(written.begin());
    EXPECT_EQ(media, written);

    // Every reported position leads the reader back to its tag.
    CFlvReader reader;
    ASSERT_EQ(RV_OK, reader.Init(m_path, FALSE, TRUE));
    // Takes the first, middle and last tag. Each position came from GetPos just before its tag was
    // written.
    for (size_t i : {size_t(0), media.size() / 2, media.size() - 1}) {
        ASSERT_EQ(RV_OK, reader.Seek(positions[i], SEEK_SET));
        CSmartPointer<CKVFlvTag> tag;
        ASSERT_EQ(RV_OK, reader.GetNextTag(tag.ParaInOut()));
        ASSERT_NE(nullptr, tag.Get());
        EXPECT_EQ(media[i].body, tag->GetData()->FlattenPackage());
    }
}

TEST_F(FlvWriterTest, HeaderDeclaresTheLayout)
{
    const struct
    {
        int layout;
        WORD audio;
        WORD video;
    } cases[] = {{CFlvWriter::LAYOUT_AUDIO, 1, 0},
                 {CFlvWriter::LAYOUT_VIDEO, 0, 1},
                 {CFlvWriter::LAYOUT_AUDIO_VIDEO, 1, 1},
                 {7, 1, 1}};
    // Each round opens the same path without append, so it starts a new file. The value 7 matches
    // none of the three named layouts and is expected to declare both kinds.
    for (const auto& c : cases) {
        CFlvWriter writer;
        ASSERT_EQ(RV_OK, writer.Init(m_path, 0, FALSE, c.layout));
        EXPECT_EQ(13u, writer.GetPos());
        writer.Finished();
        CKVFlvHeader header;
        EXPECT_TRUE(ReadAllTags(m_path, &header).empty());
        // Starting at 9 shows that GetAVNumber sets both numbers, including the zeros.
        WORD audioNum = 9, videoNum = 9;
        header.GetAVNumber(audioNum, videoNum);
        EXPECT_EQ(c.audio, audioNum) << c.layout;
        EXPECT_EQ(c.video, videoNum) << c.layout;
    }
}

// Time below the base, the extension byte, stream ids of second streams and
// script data from ready bytes.
TEST_F(FlvWriterTest, TagFields)
{
    CFlvWriter writer;
    ASSERT_EQ(RV_OK, writer.Init(m_path, 1000, FALSE, CFlvWriter::LAYOUT_AUDIO_VIDEO));
    DWORD index = 0;
    writer.CreateAudioStream(FLV_SOUND_SPEEX, FLV_SOUND_RATE_5_5K, FALSE, TRUE, index);
    // The second audio stream gets index 1, which becomes the stream id of its tags. The video
    // stream below starts again from 0.
    writer.CreateAudioStream(FLV_SOUND_AAC, FLV_SOUND_RATE_44K, FALSE, FALSE, index);
    EXPECT_EQ(1u, index);
    writer.CreateVideoStream(FLV_VIDEO_CODEC_H263, index);

    CInputPackage script(Bytes({2, 0, 1, 'x'}));
    DWORD pos = 0;
    // Time 999 is below the base of 1000 and is stored as 0 instead of wrapping around. FALSE has
    // the writer append 00 00 09; with TRUE, as in the next call, the bytes are taken as complete.
    EXPECT_EQ(RV_OK, writer.WriteData(999, script.Get(), FALSE, 0, &pos));
    EXPECT_EQ(13u, pos);
    EXPECT_EQ(4u, script.Get().GetPackageLength());
    EXPECT_EQ(RV_OK, writer.WriteData(1000, script.Get(), TRUE, 2));
    // 16777223 after removing the base, which no longer fits the 24-bit time field and needs the
    // extension byte.
    EXPECT_EQ(RV_OK, writer.WriteAudio(1, "a", 1000 + (1u << 24) + 7));
    EXPECT_EQ(RV_OK, writer.WriteVideo(0, FLV_VIDEO_FRAME_KEY, "v", 1005));
    CInputPackage ready(Bytes({0xB2, 9}));
    // Write takes a finished body: B2 is already the codec byte, and nothing is put in front of
    // it.
    EXPECT_EQ(RV_OK, writer.Write(1010, ready.Get(), TAG_TYPE_AUDIO));
    writer.Finished();

    // In 0x12 the high four bits are the key frame, 1, and the low four the codec of the video
    // stream, 2.
    const std::vector<WrittenTag> expected = {
        {TAG_TYPE_DATA, 0, 0, Bytes({2, 0, 1, 'x', 0, 0, 9})},
        {TAG_TYPE_DATA, 0, 2, Bytes({2, 0, 1, 'x'})},
        {TAG_TYPE_AUDIO, (1u << 24) + 7, 1, Bytes({0xAF, 'a'})},
        {TAG_TYPE_VIDEO, 5, 0, Bytes({0x12, 'v'})},
        {TAG_TYPE_AUDIO, 10, 0, Bytes({0xB2, 9})},
    };
    EXPECT_EQ(expected, ReadAllTags(m_path));
}

TEST_F(FlvWriterTest, MetadataLeavesOutZeroValues)
{
    CFlvWriter writer;
    ASSERT_EQ(RV_OK, writer.Init(m_path, 0, FALSE, CFlvWriter::LAYOUT_AUDIO_VIDEO));
    DWORD pos = 0, len = 0, allLen = 0;
    // FALSE leaves out what is zero. The width of 320 is expected to be missing too because the
    // height is zero, and so is the delay of 0.25.
    ASSERT_EQ(RV_OK, writer.CreateMetaData(0, 320, 0, 0, 15, 0, 0, 0.25, 10, 0, pos, len, FALSE));
    ASSERT_EQ(RV_OK, writer.CreateMetaData(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, pos, allLen, TRUE));
    writer.Finished();

    const std::vector<WrittenTag> tags = ReadAllTags(m_path);
    ASSERT_EQ(2u, tags.size());
    EXPECT_EQ(-1, MetaNumber(tags[0].body, "width"));
    EXPECT_EQ(-1, MetaNumber(tags[0].body, "height"));
    EXPECT_EQ(-1, MetaNumber(tags[0].body, "audiodelay"));
    EXPECT_EQ(15, MetaNumber(tags[0].body, "framerate"));
    EXPECT_EQ(10, MetaNumber(tags[0].body, "audiocodecid"));
    EXPECT_EQ(0, MetaNumber(tags[1].body, "height"));
    EXPECT_EQ(0, MetaNumber(tags[1].body, "audiodelay"));
    EXPECT_LT(len, allLen);
    // The length is given because the literal begins with a zero byte, which would otherwise end
    // the string at once.
    EXPECT_EQ(std::string("\0\0\x09", 3), tags[0].body.substr(tags[0].body.size() - 3));
}

TEST_F(FlvWriterTest, AppendOverwritesInPlace)
{
    CFlvWriter writer;
    ASSERT_EQ(RV_OK, writer.Init(m_path, 0, FALSE, CFlvWriter::LAYOUT_VIDEO));
    DWORD video = 0;
    writer.CreateVideoStream(FLV_VIDEO_CODEC_AVC, video);
    ASSERT_EQ(RV_OK, writer.WriteVideo(video, FLV_VIDEO_FRAME_KEY, "first", 0));
    ASSERT_EQ(RV_OK, writer.WriteVideo(video, FLV_VIDEO_FRAME_INTER, "other", 40));
    writer.Finished();

    // Opening with TRUE keeps the existing content and starts at position 0, so the caller has to
    // seek. The video stream registered earlier is still usable after Finished and a new Init.
    ASSERT_EQ(RV_OK, writer.Init(m_path, 0, TRUE, CFlvWriter::LAYOUT_VIDEO));
    EXPECT_EQ(0u, writer.GetPos());
    ASSERT_EQ(RV_OK, writer.Seek(13, SEEK_SET));
    // "FIRST" is as long as "first", so the new tag covers the old one exactly and the second tag
    // stays readable.
    ASSERT_EQ(RV_OK, writer.WriteVideo(video, FLV_VIDEO_FRAME_KEY, "FIRST", 0));
    writer.Finished();

    const std::vector<WrittenTag> tags = ReadAllTags(m_path);
    ASSERT_EQ(2u, tags.size());
    EXPECT_EQ(Bytes({0x17}) + "FIRST", tags[0].body);
    EXPECT_EQ(Bytes({0x27}) + "other", tags[1].body);
}

TEST_F(FlvWriterTest, RefusesWithoutFileOrStream)
{
    LogCapture capture;
    CFlvWriter writer;
    CInputPackage body(Bytes({0xAF, 1}));
    DWORD pos = 0, len = 0;
    EXPECT_EQ(0xFFFFFFFFu, writer.GetPos());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.Seek(0, SEEK_SET));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.WriteAudio(0, body.Get(), 0));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, writer.CreateMetaData(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, pos, len, FALSE));
    // Unlike the calls above, WriteData reports RV_OK without an open file.
    EXPECT_EQ(RV_OK, writer.WriteData(0, body.Get(), TRUE, 0));
    writer.Flush();
    writer.Finished();

    EXPECT_EQ(RV_ERROR_FILE_OPEN, writer.Init(m_folder / "missing/out.flv", 0, FALSE, 2));
    EXPECT_EQ(1u, capture.Count("can't open the file="));
    // Append needs a file that exists; here the folder is there but the file is not.
    EXPECT_NE(RV_OK, writer.Init(m_folder / "missing.flv", 0, TRUE, 2));
    EXPECT_EQ(0xFFFFFFFFu, writer.GetPos());

    ASSERT_EQ(RV_OK, writer.Init(m_path, 0, FALSE, 2));
    DWORD audio = 0;
    writer.CreateAudioStream(FLV_SOUND_AAC, FLV_SOUND_RATE_44K, FALSE, FALSE, audio);
    // One audio stream is registered, at index 0, and no video stream. So an empty payload, audio
    // index 1 and video index 0 are each refused, and the position of 13 below shows that nothing
    // reached the file.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteAudio(audio, "", 0));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteAudio(audio + 1, "a", 0));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteVideo(0, FLV_VIDEO_FRAME_KEY, "v", 0));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, writer.WriteVideo(0, FLV_VIDEO_FRAME_KEY, body.Get(), 0));
    EXPECT_EQ(13u, writer.GetPos());
}
