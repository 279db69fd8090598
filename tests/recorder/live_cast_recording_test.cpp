// A live session relayed into the session recorder: ffmpeg publishes to
// nginx, the relay client plays it and its records feed a recorder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "recorder/live_cast.h"
#include "recorder/std_flv_recorder.h"
#include "tests/recorder/recorder_feed.h"
#include "tests/recorder/relay_service.h"
#include "tests/recorder/relay_sink.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kSeconds = 40;

// Hands the relay's media records to a recorder the way a recording
// consumer does, and keeps the audio records as an ADTS stream.
class RecorderSink : public RelaySink
{
public:
    RecorderSink(CSTDFLVRecorder& recorder, const std::string& adtsPath)
        : m_recorder(recorder), m_adtsPath(adtsPath)
    {
    }

    void OnPackage(const std::list<CFlvData>& listData) override
    {
        RelaySink::OnPackage(listData);
        for (const CFlvData& record : listData) {
            if (record.m_pPackage == nullptr)
                continue;
            CDataPackage* data = record.m_pPackage->DuplicatePackage();
            switch (record.m_TagType) {
            case TAG_TYPE_AUDIO:
                AppendToFile(m_adtsPath, data->FlattenPackage());
                m_recorder.RecordRawMP3(record.m_dwTimeStamp, *data, 0);
                break;
            case TAG_TYPE_AVC_CONFIG:
                m_recorder.SetAVCConfigure(*data);
                break;
            case TAG_TYPE_AVC_KEY_FRAME:
            case TAG_TYPE_AVC_FRAME:
                m_recorder.RecordRawAVC(record.m_dwTimeStamp, *data,
                                        record.m_TagType == TAG_TYPE_AVC_KEY_FRAME ? AVC_PACKAGE_KEY_FRAME
                                                                                   : AVC_PACKAGE_FRAME);
                break;
            default:
                break;
            }
            data->DestroyPackage();
        }
    }

private:
    CSTDFLVRecorder& m_recorder;
    std::string m_adtsPath;
};

int VideoPackets(const std::string& flv)
{
    int video = -1;
    int audio = -1;
    sscanf(PacketCounts(flv).c_str(), "video=%d audio=%d", &video, &audio);
    return video;
}

bool NeverDecrease(const std::vector<CFlvData>& records)
{
    for (size_t i = 1; i < records.size(); ++i) {
        if (records[i].m_dwTimeStamp < records[i - 1].m_dwTimeStamp)
            return false;
    }
    return true;
}

}  // namespace

TEST(LiveCastRecordingTest, RelayedSessionIsRecordedWithItsVideoAndAudio)
{
    TempFolder work;
    const std::string source = work / "source.flv";
    // 10 frames and about 16 AAC frames a second stay well inside the
    // relay's flood limits.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=16000", "-t", std::to_string(kSeconds), "-c:v", "libx264",
                        "-preset", "ultrafast", "-g", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "1", "-b:a",
                        "32k", "-f", "flv", source}));
    RelayService service;
    ASSERT_TRUE(service.Running());

    CSTDFLVRecorder recorder;
    AudioPriority audio{FLV_SOUND_AAC, FLV_SOUND_RATE_44K, 0, 0};
    ASSERT_EQ(RV_OK, recorder.Start("relay", RelayService::kConfID, work / "rec/a.xml", 160, 120, audio, FALSE, 0));
    {
        LogCapture log;
        DeferredDeleteFlush flush;
        RecorderSink sink(recorder, work / "audio.aac");
        CLiveCast cast(&sink);
        const std::string self = std::to_string(getpid());
        ASSERT_EQ(0, cast.InitByAlb(1, 1, RelayService::kConfID, 2, 1, self, "http://" + service.Host(), "idc",
                                    "main", FALSE));
        ASSERT_EQ(0, cast.Start(0));
        ASSERT_TRUE(PumpMainUntil([&] { return log.Count("CLiveCast::OnPlay,nResult=0") > 0; },
                                  std::chrono::milliseconds(kPeerPatienceMs)));

        // The relay plays "1.flv"; ffmpeg would drop the extension of a name
        // taken from the address.
        const pid_t publisher = SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", source, "-c", "copy",
                                              "-f", "flv", "-rtmp_playpath", "1.flv", "rtmp://" + service.Host() + "/2001"});
        ASSERT_GT(publisher, 0);
        int status = -1;
        ASSERT_TRUE(PumpMainUntil([&] { return waitpid(publisher, &status, WNOHANG) == publisher; },
                                  std::chrono::seconds(kSeconds * 3)));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // What nginx still holds arrives shortly after.
        PumpMainUntil([] { return false; }, std::chrono::seconds(1));
        cast.Stop();

        EXPECT_TRUE(sink.stops.empty());
        const auto configs = sink.OfType(TAG_TYPE_AVC_CONFIG);
        std::vector<CFlvData> video;
        for (const CFlvData& record : sink.records) {
            if (record.m_TagType == TAG_TYPE_AVC_CONFIG || record.m_TagType == TAG_TYPE_AVC_KEY_FRAME ||
                record.m_TagType == TAG_TYPE_AVC_FRAME)
                video.push_back(record);
        }
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(TAG_TYPE_AVC_CONFIG, video[0].m_TagType);
        EXPECT_TRUE(NeverDecrease(video));
        const auto audioRecords = sink.OfType(TAG_TYPE_AUDIO);
        EXPECT_TRUE(NeverDecrease(audioRecords));

        // Every audio record is one ADTS frame that ffprobe reads as such.
        const std::string probed = Ffprobe({"-f", "aac", "-count_packets", "-show_entries",
                                            "stream=codec_name,nb_read_packets", "-of", "csv=p=0",
                                            work / "audio.aac"});
        EXPECT_EQ("aac," + std::to_string(audioRecords.size()) + "\n", probed);
    }
    ASSERT_EQ(RV_OK, recorder.Stop());

    const int sourceVideo = VideoPackets(source);
    const int recordedVideo = VideoPackets(work / "rec/a.flv");
    EXPECT_EQ(kSeconds * 10, sourceVideo);
    EXPECT_GE(recordedVideo * 10, sourceVideo * 9) << PacketCounts(work / "rec/a.flv");
    const std::string codecs =
        Ffprobe({"-f", "flv", "-show_entries", "stream=codec_name", "-of", "csv=p=0", work / "rec/a.flv"});
    EXPECT_TRUE(codecs == "aac\nh264\n" || codecs == "h264\naac\n") << codecs;
}
