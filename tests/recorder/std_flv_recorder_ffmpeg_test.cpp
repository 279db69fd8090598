// Recordings fed from an ffmpeg file, checked by ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "recorder/std_flv_recorder.h"
#include "tests/media/flv_test_util.h"
#include "tests/recorder/recorder_feed.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// Recorder clock at which every feed here begins, in milliseconds. It is not zero, so the tests
// also show that the recorder works from its own start: media at 108000 belongs 8 s into the
// recording.
constexpr DWORD kBase = 100000;

// Asks ffprobe for the container's duration in seconds. atof turns empty or non-numeric output
// into 0, so a failed probe shows up as a wrong duration and not as an error.
double Duration(const std::string& path)
{
    // The demuxer is forced with -f flv because segments end in .grf, an extension that does not
    // tell ffprobe the format.
    return std::atof(Ffprobe({"-f", "flv", "-show_entries", "format=duration", "-of", "csv=p=0", path}).c_str());
}

// The first video packet's flags and the first packet's time of a file.
std::string FirstVideoFlags(const std::string& path)
{
    // The interval %+#1 stops reading after one packet, and p=0 drops the section name, so the
    // output of a key packet begins with K.
    return Ffprobe({"-f", "flv", "-select_streams", "v", "-read_intervals", "%+#1", "-show_entries", "packet=flags",
                    "-of", "csv=p=0", path});
}

// No stream is selected, so the packet that comes first counts, whether audio or video.
double FirstTime(const std::string& path)
{
    return std::atof(Ffprobe({"-f", "flv", "-read_intervals", "%+#1", "-show_entries", "packet=pts_time", "-of",
                              "csv=p=0", path})
                         .c_str());
}

// The latest packet time of a file, in seconds.
double LastTime(const std::string& path)
{
    std::istringstream times(
        Ffprobe({"-f", "flv", "-show_entries", "packet=pts_time", "-of", "csv=p=0", path}));
    double last = 0;
    // Packets come in file order, in which the two streams interleave, so the maximum is kept
    // rather than the last value. Reading ends at the first token that is not a number; with no
    // output the result is 0.
    for (double time = 0; times >> time;) {
        last = std::max(last, time);
    }
    return last;
}

// A document and its first page at that time: the point ClearAV goes back to.
int RecordPage(CSTDFLVRecorder& recorder, DWORD time)
{
    CDataInfo document;
    document.m_dwType = DATA_DOCUMENT;
    document.m_dwID = 1;
    document.m_strInfo = "d";
    // The document goes in with an empty package, and the page after it carries bytes. If the
    // document is refused, its code is returned and the page is not recorded.
    CInputPackage none("");
    const int rv = recorder.RecordRawData(time, none.Get(), &document);
    if (RV_FAILED(rv)) {
        return rv;
    }
    CPageDataInfo page;
    page.m_dwType = DATA_PAGE;
    page.m_dwID = 2;
    page.m_strInfo = "page 2";
    page.m_dwWidth = 800;
    page.m_dwHeight = 600;
    CInputPackage swf("swf bytes");
    return recorder.RecordRawData(time, swf.Get(), &page);
}

// AAC at 44 kHz with the 8-bit and mono flags both off, that is 16-bit stereo.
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
    // The last argument is the segment length in minutes; 0 asks for one file, which takes the
    // index's name with the extension .flv.
    ASSERT_EQ(RV_OK, recorder.Start("name", "conf", dir / "rec/a.xml", 160, 120, audio, FALSE, 0));
    const FeedCounts counts = FeedRecorder(recorder, source, kBase);
    EXPECT_EQ(0, counts.refused);
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::string out = dir / "rec/a.flv";
    // Equal counts show that nothing was lost or added on the way, which a matching duration alone
    // would not prove.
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
    // The callback sees the recorder clock as the feed advances. The two flags let the pause and
    // the resume fire once each, at the first times past 8 s and 13 s.
    const FeedCounts counts = FeedRecorder(recorder, source, kBase, [&](DWORD time) {
        if (!paused && time >= kBase + 8000) {
            // FALSE pauses and TRUE resumes.
            EXPECT_EQ(RV_OK, recorder.Pause(FALSE, time));
            paused = true;
        } else if (paused && !resumed && time >= kBase + 13000) {
            EXPECT_EQ(RV_OK, recorder.Pause(TRUE, time));
            resumed = true;
        }
    });
    // Packets fed between the pause and the resume must be turned away, so here refusals are
    // required.
    EXPECT_GT(counts.refused, 0);
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::string out = dir / "rec/a.flv";
    // The pause runs from 8 s to 13 s, so a source of about 20 s should leave about 15 s. The
    // margin allows for the pause and resume falling on packet times.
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
    // Each pass starts 20000 ms after the one before, at 100000, 120000, 140000 and 160000, so the
    // recorder sees one continuous clock.
    for (DWORD pass = 0; pass < 4; ++pass) {
        // No packet may be refused, not even around the split between segments.
        EXPECT_EQ(0, FeedRecorder(recorder, source, kBase + pass * 20000).refused);
    }
    ASSERT_EQ(RV_OK, recorder.Stop());

    std::vector<std::string> segments;
    // Directory order is unspecified, so the checks below hold for either segment and the
    // durations are summed.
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
    // The search resumes one character past each hit, so an entry is counted once. The trailing
    // space in the pattern keeps out longer tag names that start the same way.
    for (size_t at = index.find("<multirecord "); at != std::string::npos; at = index.find("<multirecord ", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(2u, entries);
}

TEST(StdFlvRecorderFfmpegTest, ClearAVLeavesNothingOfTheDiscardedMediaInTheFile)
{
    const std::string source = CachedSourceFlv(20);
    const struct {
        DWORD minutes;
        DWORD passes;
        DWORD page;  // media time of the page the presenter goes back to
        const char* extension;
    } kModes[] = {
        {0, 1, 5000, ".flv"},
        // One-minute segments: the page lies in the first, cleared from the second.
        {1, 4, 30000, ".grf"},
    };
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.extension);
        TempFolder dir;
        CSTDFLVRecorder recorder;
        AudioPriority audio = Aac();
        ASSERT_EQ(RV_OK, recorder.Start("", "", dir / "rec/a.xml", 160, 120, audio, FALSE, mode.minutes));
        bool paged = false;
        for (DWORD pass = 0; pass < mode.passes; ++pass) {
            FeedRecorder(recorder, source, kBase + pass * 20000, [&](DWORD time) {
                // The flag outlives the passes: later ones also lie beyond the page time, and a
                // second page would move the point that ClearAV returns to.
                if (!paged && time >= kBase + mode.page) {
                    EXPECT_EQ(RV_OK, RecordPage(recorder, time));
                    paged = true;
                }
            });
        }
        ASSERT_TRUE(paged);
        // Clearing happens at the end of the feed, 120000 for the single file and 180000 for the
        // segments.
        ASSERT_EQ(RV_OK,
                  recorder.ClearAV(CSTDFLVRecorder::OS_NONE, CSTDFLVRecorder::OS_NONE, kBase + mode.passes * 20000));
        ASSERT_EQ(RV_OK, recorder.Stop());

        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "rec")) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".flv" || extension == ".grf") {
                files.push_back(entry.path().string());
            }
        }
        // In segmented mode the second segment held only media from after the page, so its file
        // must be gone and the first one remain.
        ASSERT_EQ(1u, files.size());
        const std::string out = files[0];
        EXPECT_EQ(mode.extension, std::filesystem::path(out).extension().string());
        EXPECT_EQ("", FfmpegErrors({"-f", "flv", "-i", out, "-f", "null", "-"}));
        // The two bounds work together. For the page at 5 s the last packet must lie between 4.0 s
        // and 5.05 s: later media was cut off, and the media before the page was kept.
        EXPECT_LE(LastTime(out), mode.page / 1000.0 + 0.05);
        EXPECT_GE(LastTime(out), mode.page / 1000.0 - 1.0);
    }
}
