// Recordings fed from an ffmpeg file, checked by ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "recorder/std_flv_recorder.h"
#include "tests/recorder/recorder_feed.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr DWORD kBase = 100000;

double Duration(const std::string& path)
{
    return std::atof(Ffprobe({"-f", "flv", "-show_entries", "format=duration", "-of", "csv=p=0", path}).c_str());
}

// The first video packet's flags and the first packet's time of a file.
std::string FirstVideoFlags(const std::string& path)
{
    return Ffprobe({"-f", "flv", "-select_streams", "v", "-read_intervals", "%+#1", "-show_entries", "packet=flags",
                    "-of", "csv=p=0", path});
}

double FirstTime(const std::string& path)
{
    return std::atof(Ffprobe({"-f", "flv", "-read_intervals", "%+#1", "-show_entries", "packet=pts_time", "-of",
                              "csv=p=0", path})
                         .c_str());
}

AudioPriority Aac()
{
    return AudioPriority{FLV_SOUND_AAC, FLV_SOUND_RATE_44K, 0, 0};
}

}  // namespace

TEST(StdFlvRecorderFfmpegTest, SingleFileKeepsEveryPacketAndDecodesCleanly)
{
    const std::string source = CachedSourceFlv(20);
    TempFolder dir;
    CSTDFLVRecorder recorder;
    AudioPriority audio = Aac();
    ASSERT_EQ(RV_OK, recorder.Start("name", "conf", dir / "rec/a.xml", 160, 120, audio, FALSE, 0));
    const FeedCounts counts = FeedRecorder(recorder, source, kBase);
    EXPECT_EQ(0, counts.refused);
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::string out = dir / "rec/a.flv";
    EXPECT_EQ(PacketCounts(source), PacketCounts(out));
    EXPECT_EQ("", FfmpegErrors({"-i", out, "-f", "null", "-"}));
    EXPECT_NEAR(Duration(source), Duration(out), 0.1);
    EXPECT_NE(std::string::npos, ReadWholeFile(dir / "rec/a.xml").find("flv=\"a.flv\""));
}

TEST(StdFlvRecorderFfmpegTest, PauseTakesItsTimeOffTheRecording)
{
    const std::string source = CachedSourceFlv(20);
    TempFolder dir;
    CSTDFLVRecorder recorder;
    AudioPriority audio = Aac();
    ASSERT_EQ(RV_OK, recorder.Start("", "", dir / "rec/a.xml", 160, 120, audio, FALSE, 0));
    bool paused = false;
    bool resumed = false;
    const FeedCounts counts = FeedRecorder(recorder, source, kBase, [&](DWORD time) {
        if (!paused && time >= kBase + 8000) {
            EXPECT_EQ(RV_OK, recorder.Pause(FALSE, time));
            paused = true;
        } else if (paused && !resumed && time >= kBase + 13000) {
            EXPECT_EQ(RV_OK, recorder.Pause(TRUE, time));
            resumed = true;
        }
    });
    EXPECT_GT(counts.refused, 0);
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::string out = dir / "rec/a.flv";
    EXPECT_NEAR(Duration(source) - 5, Duration(out), 0.2);
    EXPECT_EQ("", FfmpegErrors({"-i", out, "-f", "null", "-"}));
    const std::string index = ReadWholeFile(dir / "rec/a.xml");
    EXPECT_NE(std::string::npos, index.find("<module name=\"recordpause\"><pause begin="));
}

TEST(StdFlvRecorderFfmpegTest, SegmentsStartOnKeyFramesAndRestartTheirTime)
{
    // Four passes over the source make 80 s: one-minute segments split once.
    const std::string source = CachedSourceFlv(20);
    TempFolder dir;
    CSTDFLVRecorder recorder;
    AudioPriority audio = Aac();
    ASSERT_EQ(RV_OK, recorder.Start("", "", dir / "rec/a.xml", 160, 120, audio, FALSE, 1));
    for (DWORD pass = 0; pass < 4; ++pass) {
        EXPECT_EQ(0, FeedRecorder(recorder, source, kBase + pass * 20000).refused);
    }
    ASSERT_EQ(RV_OK, recorder.Stop());

    std::vector<std::string> segments;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "rec")) {
        if (entry.path().extension() == ".grf") {
            segments.push_back(entry.path().string());
        }
    }
    ASSERT_EQ(2u, segments.size());
    double total = 0;
    for (const std::string& segment : segments) {
        SCOPED_TRACE(segment);
        EXPECT_EQ("", FfmpegErrors({"-f", "flv", "-i", segment, "-f", "null", "-"}));
        EXPECT_EQ("K", FirstVideoFlags(segment).substr(0, 1));
        EXPECT_LT(FirstTime(segment), 0.05);
        total += Duration(segment);
    }
    // ffprobe takes each duration from onMetaData, in whole seconds.
    EXPECT_NEAR(80, total, 2);
    const std::string index = ReadWholeFile(dir / "rec/a.xml");
    EXPECT_NE(std::string::npos, index.find("ver=\"2\""));
    size_t entries = 0;
    for (size_t at = index.find("<multirecord "); at != std::string::npos; at = index.find("<multirecord ", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(2u, entries);
}
