// The segmented recorder: its index over time, its segments against ffmpeg,
// and its refusals.
#include "recorder/flv_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "base/xml.h"
#include "media/codec/adts_util.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "playback/reader/data_info.h"
#include "tests/media/flv_test_util.h"
#include "tests/recorder/recorder_feed.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

using namespace MorvexLibrary;

namespace {

struct ListedRecord
{
    std::string name;
    DWORD start = 0;
    DWORD duration = 0;
    std::string newstream;
    std::string status;
    DWORD filesize = 0;
};

struct Index
{
    bool parsed = false;
    DWORD totaltime = 0;
    std::string url;
    std::string backurl;
    std::vector<ListedRecord> records;
};

DWORD Attribute(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value != nullptr ? static_cast<DWORD>(std::stoul(value)) : 0;
}

std::string Text(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value != nullptr ? value : "";
}

Index ReadIndex(const std::string& path)
{
    Index index;
    TiXmlDocument document;
    const std::string text = ReadWholeFile(path);
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || std::string(root->Value()) != "recordfiles") {
        return index;
    }
    index.parsed = true;
    index.totaltime = Attribute(root, "totaltime");
    index.url = Text(root, "url");
    index.backurl = Text(root, "backurl");
    DWORD start = index.totaltime;
    for (const TiXmlElement* e = root->FirstChildElement("record"); e; e = e->NextSiblingElement("record")) {
        ListedRecord record{Text(e, "name"), start, Attribute(e, "duration"), Text(e, "newstream"),
                            Text(e, "status"), Attribute(e, "filesize")};
        start += record.duration;
        index.records.push_back(record);
    }
    return index;
}

// Keeps every index the recorder announced, read when announced.
class RecordingSink : public IFLVRecorderSink
{
public:
    explicit RecordingSink(const std::string& folder) : m_folder(folder) {}

    void OnRecordFiles(const std::list<std::string>& saved, const std::list<std::string>& removed,
                       BOOL bDone) override
    {
        EXPECT_TRUE(bDone);
        for (const std::string& name : saved) {
            indexes.push_back(ReadIndex(m_folder + "/" + name));
            times.push_back(now);
        }
        this->removed.insert(this->removed.end(), removed.begin(), removed.end());
        ++calls;
    }

    // Every segment listed, in order, as last listed.
    std::vector<ListedRecord> Listed() const
    {
        std::vector<ListedRecord> all;
        std::map<std::string, size_t> at;
        for (const Index& index : indexes) {
            for (const ListedRecord& record : index.records) {
                if (at.count(record.name) == 0) {
                    at[record.name] = all.size();
                    all.push_back(record);
                } else {
                    all[at[record.name]] = record;
                }
            }
        }
        return all;
    }

    std::vector<Index> indexes;
    // The recording time fed last when each index was announced.
    std::vector<DWORD> times;
    std::vector<std::string> removed;
    DWORD now = 0;
    int calls = 0;

private:
    std::string m_folder;
};

bool IsFileExist(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Drives a recorder with MP3 frames (any bytes will do) and stub H.264.
class FlvRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override { recorder.SetSink(&sink); }

    int Start(DWORD delay = 0, AudioPriority audio = Mp3())
    {
        return recorder.Start(folder / "index.xml", 320, 240, audio, 0, delay, "", "");
    }
    static AudioPriority Mp3()
    {
        AudioPriority audio;
        audio.soundFormat = FLV_SOUND_MP3;
        return audio;
    }
    // Base time stamp 1000: the recorder takes 0 as "no time yet".
    int Audio(DWORD time, const std::string& bytes = "mp3-frame")
    {
        sink.now = time;
        CInputPackage frame(bytes);
        return recorder.RecordRawMP3(1000 + time, frame.Get(), 0);
    }
    int Video(DWORD time, AVCPackageType type, const std::string& bytes = "nal-units")
    {
        sink.now = time;
        CInputPackage frame(bytes);
        return recorder.RecordRawAVC(1000 + time, frame.Get(), type, 0);
    }
    // Audio frames every 100 ms in [from, to).
    void AudioUntil(DWORD from, DWORD to)
    {
        for (DWORD t = from; t < to; t += 100) {
            ASSERT_EQ(RV_OK, Audio(t));
        }
    }
    Index CurrentIndex() { return ReadIndex(folder / "index.xml"); }

    TempFolder folder;
    RecordingSink sink{folder.Path()};
    CFLVRecorder recorder;
};

TEST_F(FlvRecorderTest, AudioOnlySegmentsCloseAWindowEach)
{
    ASSERT_EQ(RV_OK, Start());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Start());
    AudioUntil(0, 12000);
    ASSERT_EQ(RV_OK, recorder.Stop());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Stop());

    ASSERT_GE(sink.indexes.size(), 4u);
    for (size_t i = 0; i < sink.indexes.size(); ++i) {
        const Index& index = sink.indexes[i];
        ASSERT_TRUE(index.parsed);
        ASSERT_EQ(1u, index.records.size()) << "index " << i;
        const ListedRecord& record = index.records[0];
        EXPECT_TRUE(IsFileExist(folder / record.name));
        EXPECT_GT(record.filesize, 13u);
        if (i + 1 < sink.indexes.size()) {
            EXPECT_EQ(2800u, record.duration);
            EXPECT_EQ("normal", record.status);
        } else {
            EXPECT_EQ("stop", record.status);
        }
    }
    // Segment names count up from the start time in seconds.
    const DWORD first = static_cast<DWORD>(std::stoul(sink.indexes[0].records[0].name.substr(6)));
    EXPECT_LE(static_cast<long>(first), time(nullptr));
    EXPECT_GT(static_cast<long>(first), time(nullptr) - 60);
}

TEST_F(FlvRecorderTest, VideoChangesSegmentAtKeyFramesAndClosesWindows)
{
    ASSERT_EQ(RV_OK, Start());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(0, AVC_PACKAGE_KEY_FRAME)) << "key frame before any configuration";
    ASSERT_EQ(RV_OK, Video(0, AVC_PACKAGE_CONFIG, "config-1"));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(0, AVC_PACKAGE_FRAME)) << "inter frame before the first key frame";
    // Key frames every 1.5 s, 10 frames a second.
    for (DWORD t = 0; t < 9000; t += 100) {
        ASSERT_EQ(RV_OK, Video(t, t % 1500 == 0 ? AVC_PACKAGE_KEY_FRAME : AVC_PACKAGE_FRAME));
    }
    // A new configuration: the next key frame begins a new stream.
    ASSERT_EQ(RV_OK, Video(9000, AVC_PACKAGE_CONFIG, "config-2"));
    ASSERT_EQ(RV_OK, Video(9100, AVC_PACKAGE_FRAME));
    ASSERT_EQ(RV_OK, Video(9200, AVC_PACKAGE_KEY_FRAME));
    ASSERT_EQ(RV_OK, Video(9300, AVC_PACKAGE_FRAME));
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::vector<ListedRecord> listed = sink.Listed();
    ASSERT_GE(listed.size(), 5u);
    for (size_t i = 0; i + 1 < listed.size(); ++i) {
        EXPECT_GE(listed[i].duration, 1000u) << listed[i].name;
        EXPECT_LE(listed[i].duration, 2800u) << listed[i].name;
    }
    // Windows close at a key frame 2.8 s after their start, so no index
    // reaches back more than two segments of 1.5 s.
    for (const Index& index : sink.indexes) {
        EXPECT_LE(index.records.size(), 2u);
    }
    EXPECT_EQ(9200u, listed.back().start);
    EXPECT_EQ("true", listed.back().newstream);
    EXPECT_EQ("stop", listed.back().status);
}

TEST_F(FlvRecorderTest, AudioAndVideoGapsBeginNewStreams)
{
    ASSERT_EQ(RV_OK, Start());
    ASSERT_EQ(RV_OK, Video(0, AVC_PACKAGE_CONFIG, "config"));
    ASSERT_EQ(RV_OK, Audio(0));
    ASSERT_EQ(RV_OK, Video(0, AVC_PACKAGE_KEY_FRAME));
    // Video alone for 15 s after the last audio: a new stream.
    for (DWORD t = 1000; t <= 17000; t += 1000) {
        ASSERT_EQ(RV_OK, Video(t, AVC_PACKAGE_KEY_FRAME));
    }
    // Then audio alone for 30 s: the recorder falls back to audio segments.
    AudioUntil(17100, 50000);
    ASSERT_EQ(RV_OK, recorder.Stop());

    std::vector<ListedRecord> listed = sink.Listed();
    auto at = [&listed](DWORD start) {
        for (const ListedRecord& record : listed) {
            if (record.start == start) {
                return record;
            }
        }
        return ListedRecord{};
    };
    EXPECT_EQ("true", at(16000).newstream) << "first key frame 15 s after the last audio";
    EXPECT_EQ("false", at(13000).newstream);
    EXPECT_EQ("true", at(47000).newstream) << "first audio 30 s after the last video";
    // After that, audio segments of 2.8 s.
    EXPECT_EQ(2800u, at(47000).duration);
}

TEST_F(FlvRecorderTest, PauseEndsTheIndexAndStopDuringAPauseFinishesIt)
{
    ASSERT_EQ(RV_OK, Start());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Pause(FALSE));
    AudioUntil(0, 4000);
    ASSERT_EQ(RV_OK, recorder.Pause(TRUE));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Pause(TRUE));
    EXPECT_EQ(RV_ERROR_FAILURE, Audio(4100));
    Index index = CurrentIndex();
    ASSERT_FALSE(index.records.empty());
    EXPECT_EQ("pause", index.records.back().status);

    ASSERT_EQ(RV_OK, recorder.Pause(FALSE));
    AudioUntil(4000, 5000);
    ASSERT_EQ(RV_OK, recorder.Pause(TRUE));
    ASSERT_EQ(RV_OK, recorder.Stop());
    index = CurrentIndex();
    ASSERT_EQ(1u, index.records.size());
    EXPECT_EQ("stop", index.records.back().status);
    EXPECT_EQ("true", index.records.back().newstream) << "a resumed recording begins a new stream";
    EXPECT_EQ("stop", sink.indexes.back().records.back().status);
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Stop());

    CFLVRecorder idle;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, idle.Pause(TRUE)) << "nothing to pause";
}

TEST_F(FlvRecorderTest, DelayedIndexListsOnlySegmentsOldEnough)
{
    ASSERT_EQ(RV_OK, Start(10));
    AudioUntil(0, 40000);
    const size_t beforeStop = sink.indexes.size();
    ASSERT_GT(beforeStop, 3u);
    for (size_t i = 0; i < beforeStop; ++i) {
        for (const ListedRecord& record : sink.indexes[i].records) {
            EXPECT_LT(record.start + 12800, sink.times[i]) << record.name << " listed too early";
            EXPECT_EQ("normal", record.status);
        }
    }
    EXPECT_GT(sink.indexes[0].records.front().start + 12800 + 2800, sink.times[0]) << "listed late";
    ASSERT_EQ(RV_OK, recorder.Stop());
    // The stop publishes whatever is left.
    const Index& last = sink.indexes.back();
    ASSERT_FALSE(last.records.empty());
    EXPECT_EQ("stop", last.records.back().status);
    const std::vector<ListedRecord> listed = sink.Listed();
    EXPECT_EQ(39900u, listed.back().start + listed.back().duration);
}

// Segments leave the disk 5000 s (plus the delay) after they began; with a
// delay the sink hears of it.
class FlvRecorderDeletionTest : public FlvRecorderTest, public ::testing::WithParamInterface<DWORD>
{
};

TEST_P(FlvRecorderDeletionTest, OldSegmentsAreDeletedAfterTheirAge)
{
    const DWORD delay = GetParam();
    ASSERT_EQ(RV_OK, Start(delay));
    AudioUntil(0, 30000);
    const std::vector<ListedRecord> early = sink.Listed();
    ASSERT_GE(early.size(), 4u);
    const DWORD keep = 5000 * 1000 + delay * 1000;
    // Just before the first segment's age: nothing goes.
    AudioUntil(keep - 200, keep);
    EXPECT_TRUE(IsFileExist(folder / early[0].name));
    // Segments that began up to 5.6 s in are old enough now.
    AudioUntil(keep + 5600, keep + 5700);
    EXPECT_FALSE(IsFileExist(folder / early[0].name));
    EXPECT_FALSE(IsFileExist(folder / early[2].name));
    EXPECT_TRUE(IsFileExist(folder / early[3].name));
    if (delay != 0) {
        EXPECT_EQ((std::vector<std::string>{early[0].name, early[1].name, early[2].name}), sink.removed);
    } else {
        EXPECT_TRUE(sink.removed.empty());
    }
    ASSERT_EQ(RV_OK, recorder.Stop());
}

INSTANTIATE_TEST_SUITE_P(Delays, FlvRecorderDeletionTest, ::testing::Values(0u, 10u));

TEST_F(FlvRecorderTest, TextFromOutsideIsEscapedInTheIndexAndPages)
{
    AudioPriority audio = Mp3();
    ASSERT_EQ(RV_OK, recorder.Start(folder / "index.xml", 320, 240, audio, 0, 0, "http://a/?x=1&y=\"2\"",
                                    "http://b/<c>"));
    CPageDataInfo page;
    page.m_dwType = DATA_PAGE;
    page.m_strInfo = "Q&A \"<today>\"";
    page.m_dwWidth = 800;
    page.m_dwHeight = 600;
    CDataPackage none;
    ASSERT_EQ(RV_OK, recorder.RecordRawData(1000, none, &page));
    AudioUntil(0, 3000);
    ASSERT_EQ(RV_OK, recorder.Stop());

    const Index index = CurrentIndex();
    ASSERT_TRUE(index.parsed);
    EXPECT_EQ("http://a/?x=1&y=\"2\"", index.url);
    EXPECT_EQ("http://b/<c>", index.backurl);

    // The page event is an onXML tag whose text parses back to the title.
    CFlvReader reader;
    ASSERT_EQ(RV_OK, reader.Init(folder / sink.indexes[0].records[0].name, FALSE, TRUE));
    CKVFlvHeader header;
    ASSERT_EQ(RV_OK, reader.ReadHeader(header));
    bool found = false;
    for (const TagRecord& tag : ReadTags(reader)) {
        const size_t at = tag.body.find("<page ");
        if (tag.type != TAG_TYPE_DATA || at == std::string::npos) {
            continue;
        }
        TiXmlDocument document;
        document.Parse(tag.body.substr(at, tag.body.find("/>", at) + 2 - at).c_str());
        ASSERT_FALSE(document.Error()) << tag.body;
        EXPECT_STREQ("Q&A \"<today>\"", document.RootElement()->Attribute("title"));
        found = true;
    }
    EXPECT_TRUE(found);
}

// A segment file that cannot be made is left out of the index, and an index
// that cannot be written is not announced.
TEST_F(FlvRecorderTest, FilesThatCannotBeWrittenAreNotListedOrAnnounced)
{
    const long now = time(nullptr);
    for (long name = now - 1; name <= now + 2; ++name) {
        ASSERT_EQ(0, mkdir((folder / ("record" + std::to_string(name) + ".flv")).c_str(), 0755));
    }
    // Frames into a segment without a file fail; the recording goes on.
    const auto feed = [this] {
        for (DWORD t = 0; t < 20000; t += 100) {
            Audio(t);
        }
    };
    ASSERT_EQ(RV_OK, Start());
    feed();
    ASSERT_EQ(RV_OK, recorder.Stop());
    const std::vector<ListedRecord> listed = sink.Listed();
    ASSERT_FALSE(listed.empty());
    for (const ListedRecord& record : listed) {
        struct stat info = {};
        ASSERT_EQ(0, stat((folder / record.name).c_str(), &info)) << record.name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << record.name;
        EXPECT_EQ(static_cast<DWORD>(info.st_size), record.filesize);
    }

    // The index name is taken by a folder: nothing is announced.
    ASSERT_EQ(0, mkdir((folder / "blocked.xml").c_str(), 0755));
    AudioPriority audio = Mp3();
    const int calls = sink.calls;
    ASSERT_EQ(RV_OK, recorder.Start(folder / "blocked.xml", 320, 240, audio, 0, 0, "", ""));
    ASSERT_EQ(0, rmdir((folder / "blocked.xml.bak").c_str())) << "an existing index moves aside";
    ASSERT_EQ(0, mkdir((folder / "blocked.xml").c_str(), 0755));
    feed();
    ASSERT_EQ(RV_OK, recorder.Stop());
    EXPECT_EQ(calls, sink.calls);
}

TEST_F(FlvRecorderTest, RefusesWhatItCannotRecord)
{
    AudioPriority audio = Mp3();
    EXPECT_EQ(RV_ERROR_INVALID_ARG, recorder.Start("", 320, 240, audio, 0, 0, "", ""));
    EXPECT_EQ(RV_ERROR_FAILURE, Audio(0)) << "not recording";
    EXPECT_EQ(RV_ERROR_FAILURE, Video(0, AVC_PACKAGE_KEY_FRAME)) << "not recording";
    CInputPackage config("config");
    EXPECT_EQ(RV_ERROR_FAILURE, recorder.SetAVCConfigure(config.Get(), CFLVRecorder::MAX_STREAM_NUM));

    AudioPriority aac;
    aac.soundFormat = FLV_SOUND_AAC;
    aac.soundRate = FLV_SOUND_RATE_11K;
    aac.bMono = 1;
    ASSERT_EQ(RV_OK, recorder.Start(folder / "index.xml", 320, 240, aac, 0, 0, "", ""));
    EXPECT_EQ(FLV_SOUND_RATE_44K, aac.soundRate) << "AAC is declared as 44 kHz stereo";
    EXPECT_EQ(0, aac.bMono);
    EXPECT_EQ(RV_ERROR_FAILURE, Audio(0, "adts")) << "shorter than an ADTS header";
    unsigned char adts[kAdtsHeaderLen];
    int adtsLen = sizeof(adts);
    const unsigned char asc[] = {0x12, 0x10};
    ASSERT_TRUE(GetAdtsFromDecInfo(adts, &adtsLen, asc, sizeof(asc), 0));
    EXPECT_EQ(RV_ERROR_FAILURE, Audio(0, std::string(reinterpret_cast<char*>(adts), adtsLen)))
        << "a header without a frame";
    EXPECT_EQ(RV_OK, Audio(100, std::string(reinterpret_cast<char*>(adts), adtsLen) + "raw"));
}

// A real 30 s stream: the listed segments decode and join into the source.
TEST(FlvRecorderFfmpegTest, SegmentsOfAThirtySecondStreamJoinBackIntoIt)
{
    TempFolder folder;
    RecordingSink sink(folder.Path());
    CFLVRecorder recorder;
    recorder.SetSink(&sink);
    AudioPriority audio;
    ASSERT_EQ(RV_OK, recorder.Start(folder / "index.xml", 160, 120, audio, 0, 0, "", ""));
    EXPECT_EQ(0xAF, CKVFlvTag::GetAudioType(audio.soundFormat, audio.soundRate, audio.b8Bit, audio.bMono));

    const FeedCounts fed =
        FeedRecorder(recorder, CachedSourceFlv(30), 1000, [&sink](DWORD time) { sink.now = time - 1000; });
    EXPECT_EQ(0, fed.refused);
    ASSERT_GT(fed.audioAccepted + fed.videoAccepted, 1500);
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::vector<ListedRecord> listed = sink.Listed();
    ASSERT_GE(listed.size(), 11u);
    std::string list;
    for (size_t i = 0; i < listed.size(); ++i) {
        const ListedRecord& record = listed[i];
        EXPECT_EQ("", FfmpegErrors({"-i", folder / record.name, "-f", "null", "-"})) << record.name;
        if (i + 1 < listed.size()) {
            EXPECT_GE(record.duration, 1000u) << record.name;
            EXPECT_LE(record.duration, 2900u) << record.name;
        }
        // The index's durations place each segment, whose time stamps go on
        // from the one before.
        list += "file '" + (folder / record.name) + "'\nduration " + std::to_string(record.duration / 1000.0) + "\n";
    }
    EXPECT_EQ("stop", listed.back().status);
    WriteWholeFile(folder / "list.txt", list);
    ASSERT_TRUE(Ffmpeg({"-f", "concat", "-safe", "0", "-i", folder / "list.txt", "-c", "copy", folder / "j.flv"}));
    const double duration =
        std::stod(Ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", folder / "j.flv"}));
    EXPECT_NEAR(30.0, duration, 1.5);
}

}  // namespace
