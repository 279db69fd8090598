/*
 * Feeds hand-made audio and video packets with chosen times to the recorder, then reads the result
 * back as FLV tags and as index text. The fixture owns the folder, the audio settings and the
 * recorder; its helpers wrap raw bytes in packages for the recorder and return its result codes. A
 * recording has to be stopped before its tags or index are read. Since the inputs are exact, the
 * tests can state the precise bytes and milliseconds expected, along with the code for calls made
 * in the wrong state.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/data_package.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "recorder/std_flv_recorder.h"
#include "tests/media/flv_test_util.h"
#include "tests/recorder/recorder_feed.h"
#include "tests/support/fresh_process.h"
#include "tests/support/temp_folder.h"

namespace {

// AAC LC, 44.1 kHz, stereo.
const std::string kAVCConfig = Bytes({0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x42, 0xC0, 0x1E,
                                      0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80});
// One H.264 NAL unit in length-prefixed form: a four-byte big-endian length of 3, then three
// bytes. Inter frames use the same bytes, because the package type passed along decides how the
// tag is marked.
const std::string kNal = Bytes({0x00, 0x00, 0x00, 0x03, 0x65, 0x88, 0x84});

// The recorder is declared last and so destroyed first, while the folder object still exists.
class StdFlvRecorderTest : public ::testing::Test
{
protected:
    // Deliberately passes 11 kHz, 8-bit and mono. Formats such as Speex keep these values, while
    // AAC overwrites them in the audio member, where a test can see the change.
    int Start(DWORD minutes = 0, FlvSoundType format = FLV_SOUND_AAC)
    {
        audio = AudioPriority{format, FLV_SOUND_RATE_11K, 1, 1};
        return recorder.Start("", "", dir / "rec/a.xml", 320, 240, audio, FALSE, minutes);
    }
    int Audio(DWORD time, const std::string& bytes)
    {
        CInputPackage data(bytes);
        return recorder.RecordRawMP3(time, data.Get(), 0);
    }
    int Video(DWORD time, AVCPackageType type, const std::string& bytes = kNal)
    {
        CInputPackage data(bytes);
        return recorder.RecordRawAVC(time, data.Get(), type);
    }
    // Expects success itself, so a test that calls it need not check the result.
    void Configure(const std::string& record = kAVCConfig)
    {
        CInputPackage data(record);
        EXPECT_EQ(RV_OK, recorder.SetAVCConfigure(data.Get()));
    }
    // The audio and video tags of the finished single file.
    std::vector<TagRecord> MediaTags()
    {
        // Opens the finished file, so Stop must come first. Script data tags are left out, which
        // lets the tests compare the whole list without knowing the metadata.
        CFlvReader reader;
        EXPECT_EQ(RV_OK, reader.Init(dir / "rec/a.flv", FALSE, TRUE));
        CKVFlvHeader header;
        EXPECT_EQ(RV_OK, reader.ReadHeader(header));
        std::vector<TagRecord> media;
        for (const TagRecord& tag : ReadTags(reader)) {
            if (tag.type != TAG_TYPE_DATA) {
                media.push_back(tag);
            }
        }
        return media;
    }
    std::string Index() { return ReadWholeFile(dir / "rec/a.xml"); }

    TempFolder dir;
    AudioPriority audio;
    CSTDFLVRecorder recorder;
};

}  // namespace

TEST_F(StdFlvRecorderTest, StartRefusesNamesThatWouldLeaveOrLackAFolder)
{
    // The flag says whether the name is taken relative to the record folder. With it, absolute
    // names and names that climb with .. are refused; without it, a name needs a folder of its own
    // and may not contain a climb either.
    struct Case
    {
        std::string name;
        BOOL recordFolder;
    } cases[] = {
        {"", FALSE},         {"a.xml", FALSE},          {"/a.xml", FALSE},
        {"a.xml", TRUE},     {"../x/a.xml", TRUE},      {"/tmp/x/a.xml", TRUE},
        {dir / "x/../../a.xml", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPriority priority;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, recorder.Start("", "", c.name, 320, 240, priority, c.recordFolder, 0));
    }
    // A refused name leaves the recorder unstarted: Stop has nothing to end, and the same object
    // can still be started properly.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Stop());
    ASSERT_EQ(RV_OK, Start());
    // A second Start is turned away without disturbing the running recording, which the successful
    // Stop confirms.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Start());
    EXPECT_EQ(RV_OK, recorder.Stop());
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Stop());
}

TEST_F(StdFlvRecorderTest, AFileThatCannotBeMadeIsReportedInBothModes)
{
    // A plain file takes the name of the folder, so the folder cannot be created and opening the
    // output fails.
    WriteWholeFile(dir / "rec", "a file where the folder should be");
    for (DWORD minutes : {0u, 1u}) {
        SCOPED_TRACE(minutes);
        EXPECT_NE(RV_OK, Start(minutes));
        EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(1000, AVC_PACKAGE_FRAME));
        // Stop succeeds here although Start failed, unlike after a refused name: the failed Start
        // left a session that has to be closed before the next pass starts again.
        EXPECT_EQ(RV_OK, recorder.Stop());
    }
}

// The record folder is found once a process: a fresh one finds this one.
TEST_F(StdFlvRecorderTest, ConferenceFoldersAreMadeUnderTheRecordFolder)
{
    SharedTempFolder home;
    RunInFreshProcess({{"QZ_RECORD_HOME", home.Path()}}, [&] {
        // The time is 365 days in seconds. 1970 was not a leap year, so it falls on 1 January
        // 1971, the date in the expected folder.
        const std::string name = CSTDFLVRecorder::CreateRecordFilename(42, 86400 * 365, "class", 0);
        EXPECT_EQ(0u, name.find("42/sbr/1971_01_01/class_"));
        AudioPriority priority;
        ASSERT_EQ(RV_OK, recorder.Start("", "", name, 320, 240, priority, TRUE, 0));
        ASSERT_EQ(RV_OK, recorder.Stop());
        // Cutting the name at its last slash leaves the conference's folder, where both the index
        // and the media file must appear.
        const std::string folder = home / name.substr(0, name.rfind('/'));
        EXPECT_TRUE(std::filesystem::exists(folder + "/record.xml"));
        EXPECT_TRUE(std::filesystem::exists(folder + "/record.flv"));
        // A name that climbs out of its folder is refused as a record name.
        const std::string climbing = CSTDFLVRecorder::CreateRecordFilename(42, 0, "../../etc", 0);
        EXPECT_EQ(RV_ERROR_INVALID_ARG, recorder.Start("", "", climbing, 320, 240, priority, TRUE, 0));
    });
}

TEST_F(StdFlvRecorderTest, AacFramesLoseTheirHeaderAndTheFirstCarriesTheConfiguration)
{
    ASSERT_EQ(RV_OK, Start());
    // Start writes back the settings it will use: the 11 kHz, 8-bit mono request becomes 44 kHz,
    // 16-bit stereo, the values FLV prescribes for AAC tags.
    EXPECT_EQ(FLV_SOUND_RATE_44K, audio.soundRate);
    EXPECT_EQ(0, audio.b8Bit);
    EXPECT_EQ(0, audio.bMono);
    const std::string raw(20, 'a');
    // The first packet sets time zero, so 1000 becomes 0. The next one, at 900, would be negative
    // and is raised to 1. A frame with a header but no payload fails and adds no tag.
    EXPECT_EQ(RV_OK, Audio(1000, AdtsFrame(raw)));
    EXPECT_EQ(RV_OK, Audio(900, AdtsFrame(raw)));
    EXPECT_EQ(RV_ERROR_FAILURE, Audio(1100, AdtsFrame("")));
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::vector<TagRecord> tags = MediaTags();
    ASSERT_EQ(3u, tags.size());
    // 0xAF is format 10 (AAC) in the high four bits, then rate 3, 16-bit and stereo. The second
    // byte is 0 for the configuration and 1 for raw frames.
    EXPECT_EQ((TagRecord{TAG_TYPE_AUDIO, 0, Bytes({0xAF, 0x00}) + kAudioConfig}), tags[0]);
    EXPECT_EQ((TagRecord{TAG_TYPE_AUDIO, 0, Bytes({0xAF, 0x01}) + raw}), tags[1]);
    // An older time is raised past the last one.
    EXPECT_EQ((TagRecord{TAG_TYPE_AUDIO, 1, Bytes({0xAF, 0x01}) + raw}), tags[2]);
}

TEST_F(StdFlvRecorderTest, OtherFormatsTakeTheCallersByteWhichCanChange)
{
    ASSERT_EQ(RV_OK, Start(0, FLV_SOUND_SPEEX));
    EXPECT_EQ(RV_OK, Audio(1000, std::string(12, 's')));
    AudioPriority mono{FLV_SOUND_SPEEX, FLV_SOUND_RATE_5_5K, 0, 1};
    EXPECT_EQ(RV_OK, recorder.SetAudioPriority(mono));
    EXPECT_EQ(RV_OK, Audio(1020, std::string(12, 's')));
    ASSERT_EQ(RV_OK, recorder.Stop());
    const std::vector<TagRecord> tags = MediaTags();
    ASSERT_EQ(2u, tags.size());
    // 0xB4 is format 11 (Speex), rate 1 for 11 kHz, 8-bit, mono. After the change, 0xB2 has rate 0
    // for 5.5 kHz and the 16-bit bit set. The payload follows directly, with no packet type byte
    // as in AAC.
    EXPECT_EQ(Bytes({0xB4}) + std::string(12, 's'), tags[0].body);
    EXPECT_EQ(Bytes({0xB2}) + std::string(12, 's'), tags[1].body);

    CSTDFLVRecorder aac;
    TempFolder other;
    AudioPriority priority;
    ASSERT_EQ(RV_OK, aac.Start("", "", other / "r/a.xml", 320, 240, priority, FALSE, 0));
    // A running AAC recording does not accept a switch to another format.
    EXPECT_EQ(RV_ERROR_FAILURE, aac.SetAudioPriority(mono));
}

TEST_F(StdFlvRecorderTest, VideoWaitsForAConfigurationAndAKeyFrame)
{
    ASSERT_EQ(RV_OK, Start());
    // Refused for lack of a configuration, yet this call still fixes time zero at 1000: the first
    // accepted frame, at 1080, is tagged 80.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(1000, AVC_PACKAGE_KEY_FRAME));
    Configure();
    // A configuration is not accepted as a frame package; it has to come through SetAVCConfigure.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(1040, AVC_PACKAGE_CONFIG));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(1040, AVC_PACKAGE_FRAME));
    EXPECT_EQ(RV_OK, Video(1080, AVC_PACKAGE_KEY_FRAME));
    EXPECT_EQ(RV_OK, Video(1120, AVC_PACKAGE_FRAME));
    Configure();  // the same record again: nothing new to write
    EXPECT_EQ(RV_OK, Video(1160, AVC_PACKAGE_KEY_FRAME));
    // One extra byte makes the record differ, so a new configuration tag is written just before
    // the next key frame.
    Configure(kAVCConfig + Bytes({0x00}));
    EXPECT_EQ(RV_OK, Video(1100, AVC_PACKAGE_KEY_FRAME));  // early: raised to the last time
    // The FLV tag's 24-bit size cannot hold this frame.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Video(1170, AVC_PACKAGE_FRAME, std::string(0xFFFFFF, 'x')));
    ASSERT_EQ(RV_OK, recorder.Stop());

    const std::vector<TagRecord> tags = MediaTags();
    // 0x17 is a key frame and 0x27 an inter frame, both with codec 7 (AVC). Next come 0 for a
    // configuration or 1 for NAL units, and three bytes of composition time. These five bytes push
    // a payload of 0xFFFFFF past the 24-bit limit.
    const std::string configure = Bytes({0x17, 0x00, 0x00, 0x00, 0x00});
    const std::string key = Bytes({0x17, 0x01, 0x00, 0x00, 0x00}) + kNal;
    const std::string inter = Bytes({0x27, 0x01, 0x00, 0x00, 0x00}) + kNal;
    const std::vector<TagRecord> expected = {
        {TAG_TYPE_VIDEO, 80, configure + kAVCConfig},
        {TAG_TYPE_VIDEO, 80, key},
        {TAG_TYPE_VIDEO, 120, inter},
        {TAG_TYPE_VIDEO, 160, key},
        {TAG_TYPE_VIDEO, 160, configure + kAVCConfig + Bytes({0x00})},
        {TAG_TYPE_VIDEO, 160, key},
    };
    EXPECT_EQ(expected, tags);
    EXPECT_NE(std::string::npos, Index().find("<module name=\"videokey\"><videokey timestamp=\"0.080\" filepos = \""));
    EXPECT_NE(std::string::npos, Index().find("novideo=\"false\""));
}

TEST_F(StdFlvRecorderTest, PausedMediaIsRefusedAndTheResumeLeavesNoGap)
{
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, Audio(1000, AdtsFrame("x")));
    ASSERT_EQ(RV_OK, Start());
    Configure();
    EXPECT_EQ(RV_OK, Video(1000, AVC_PACKAGE_KEY_FRAME));
    // Resuming is valid only while paused, and pausing only while running; otherwise the state
    // stays as it was.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Pause(TRUE, 1500));
    EXPECT_EQ(RV_OK, recorder.Pause(FALSE, 2000));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, recorder.Pause(FALSE, 2100));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(3000, AVC_PACKAGE_KEY_FRAME));
    EXPECT_EQ(RV_OK, recorder.Pause(TRUE, 7000));
    // Video resumes at a key frame; the five paused seconds leave no time.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Video(8000, AVC_PACKAGE_FRAME));
    EXPECT_EQ(RV_OK, Video(8040, AVC_PACKAGE_KEY_FRAME));
    // 8040 less the start at 1000 and the 5000 ms pause is 2040 ms, reported in whole seconds as
    // 2.
    EXPECT_EQ(2u, recorder.GetRecordTime());
    ASSERT_EQ(RV_OK, recorder.Stop());
    const std::vector<TagRecord> tags = MediaTags();
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(2040u, tags.back().time);
}

TEST_F(StdFlvRecorderTest, ScreenSharePeriodsAreListedOnlyWithAPicture)
{
    EXPECT_EQ(RV_ERROR_FAILURE, recorder.AsStart(800, 600, 5));
    ASSERT_EQ(RV_OK, Start());
    Configure();
    EXPECT_EQ(RV_OK, Video(1000, AVC_PACKAGE_KEY_FRAME));
    EXPECT_EQ(RV_OK, recorder.AsStart(800, 600, 5));
    EXPECT_EQ(RV_OK, recorder.AsStop());  // no picture in it
    EXPECT_EQ(RV_OK, recorder.AsStart(1024, 768, 5));
    EXPECT_EQ(RV_OK, recorder.SetVideoParameters(640, 480, 15));
    // AsStart takes no time, so the period runs from its first picture to its last: 3000 and 4000,
    // less the start at 1000, give 2.000 and 3.000.
    EXPECT_EQ(RV_OK, Video(3000, AVC_PACKAGE_KEY_FRAME));
    EXPECT_EQ(RV_OK, Video(4000, AVC_PACKAGE_FRAME));
    EXPECT_EQ(RV_OK, recorder.AsStop());
    ASSERT_EQ(RV_OK, recorder.Stop());
    const std::string index = Index();
    EXPECT_NE(std::string::npos,
              index.find("<module name=\"as\"><screen width=\"1024\" height=\"768\" fps=\"5\" timestamp=\"2.000\" "
                         "stop=\"3.000\"/></module>"))
        << index;
    EXPECT_NE(std::string::npos,
              index.find("<module name=\"videoparam\"><videoparam timestamp=\"3.000\" width=\"640\" height=\"480\" "
                         "fps=\"10\" /></module>"))
        << index;
}

TEST_F(StdFlvRecorderTest, IndexNamesTheModeItRecordedIn)
{
    // Calls the recorder directly, because the fixture's Start passes an empty title and id. The
    // ampersand and the quote must be escaped in the index.
    ASSERT_EQ(RV_OK, recorder.Start("Maths & more", "c\"1", dir / "rec/a.xml", 320, 240, audio, FALSE, 0));
    EXPECT_EQ(RV_OK, Audio(5000, AdtsFrame(std::string(20, 'a'))));
    EXPECT_EQ(RV_OK, Audio(66999, AdtsFrame(std::string(20, 'a'))));
    // 66999 less 5000 is 61999 ms. The record time drops the fraction, while the index keeps it as
    // 61.999.
    EXPECT_EQ(61u, recorder.GetRecordTime());
    ASSERT_EQ(RV_OK, recorder.Stop());
    const std::string single = Index();
    EXPECT_EQ(0u, single.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><conf name =\"Maths &amp; more\" "
                              "id=\"c&quot;1\" starttime=\""))
        << single;
    for (const char* expected : {" duration=\"61.999\"", " flv=\"a.flv\" flvstarttimestamp=\"0.000\" flvstoptime=\"61.999\"",
                                 " novideo=\"true\" videoheight=\"240\" videowidth=\"320\" audiocodec=\"10\" ",
                                 " chatfile=\"\">", "</conf>"}) {
        EXPECT_NE(std::string::npos, single.find(expected)) << expected;
    }
    EXPECT_EQ(std::string::npos, single.find("ver="));

    CSTDFLVRecorder multi;
    TempFolder other;
    // Segmented mode with no media at all still writes an index, marked with a version and without
    // a single media file name.
    ASSERT_EQ(RV_OK, multi.Start("", "", other / "r/b.xml", 320, 240, audio, FALSE, 1));
    ASSERT_EQ(RV_OK, multi.Stop());
    const std::string segmented = ReadWholeFile(other / "r/b.xml");
    EXPECT_NE(std::string::npos, segmented.find("\"  novideo=\"true\""));
    EXPECT_NE(std::string::npos, segmented.find(" ver=\"2\" "));
    EXPECT_EQ(std::string::npos, segmented.find(" flv="));
}
