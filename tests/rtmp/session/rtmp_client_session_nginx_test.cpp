// The session against nginx's RTMP module, with ffmpeg and ffprobe on the
// other side of the stream.
#include "rtmp/session/rtmp_client_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "media/flv_tag.h"
#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/rtmp/session/session_client.h"
#include "tests/support/child_process.h"
#include "tests/support/pump_main.h"

namespace {

constexpr int kMediaSeconds = 10;
const std::chrono::milliseconds kPatience(kPeerPatienceMs);

// ffmpeg pushing the FLV to nginx as fast as it can; waited for at the end.
class Publisher
{
public:
    Publisher(const std::string& flv, const std::string& url)
        : m_pid(SpawnProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", flv, "-c", "copy", "-f", "flv", url}))
    {
    }
    ~Publisher() { WaitProgram(m_pid); }

private:
    pid_t m_pid;
};

// Absolute times of one kind of media as the sink received them: the first
// message's own timestamp, then the increments.
std::vector<uint64_t> AbsoluteTimes(const std::vector<RecordedMedia>& media, bool audio)
{
    std::vector<uint64_t> times;
    for (const RecordedMedia& m : media) {
        if (m.isAudio == audio) {
            times.push_back(times.empty() ? m.timestamp : times.back() + m.timestamp);
        }
    }
    return times;
}

// Publishes the FLV's tags through the session, timestamps moved by offset;
// between runs before each tag with the count sent so far.
void PublishTags(CRtmpClientSession& session, const std::string& flv, DWORD offset,
                 const std::function<void(size_t)>& between = nullptr)
{
    CFlvReader reader;
    CKVFlvHeader header;
    ASSERT_EQ(0, reader.Init(flv, FALSE, TRUE));
    ASSERT_EQ(0, reader.ReadHeader(header));
    for (size_t sent = 0;;) {
        CSmartPointer<CKVFlvTag> tag;
        if (reader.GetNextTag(tag.ParaInOut()) != RV_OK || !tag.Get()) {
            break;
        }
        const BOOL isAudio = tag->GetTagType() == TAG_TYPE_AUDIO;
        if ((!isAudio && tag->GetTagType() != TAG_TYPE_VIDEO) || !tag->GetData()) {
            continue;
        }
        if (between) {
            between(sent);
        }
        int rv = RV_OK;
        ASSERT_TRUE(PumpMainUntil([&] {
            rv = session.SendAVData(*tag->GetData(), tag->GetTimeStamp() + offset, isAudio);
            return rv != RV_ERROR_PARTIAL_DATA;
        }, kPatience));
        ASSERT_EQ(0, rv);
        ++sent;
    }
}

// "@setDataFrame" "onMetaData" with the picture size and a comment of
// commentLength bytes, as encoders send it.
void SendMetaData(CRtmpClientSession& session, size_t commentLength)
{
    CAmfECMAArray* metadata = new CAmfECMAArray(0);
    metadata->Set("width", 320.0);
    metadata->Set("height", 240.0);
    metadata->Set("comment", std::string(commentLength, 'c'));
    CRtmpNotify notify("@setDataFrame", 1);
    notify.SetParams(new CAmfString("onMetaData", 0));
    notify.SetParams(metadata);
    EXPECT_EQ(0, session.SendNotify(notify));
}

} // namespace

TEST(RtmpClientSessionNginxTest, PlaysWhatFfmpegPublishes)
{
    TempFolder folder;
    const std::string flv = MakeAvFlv(folder, kMediaSeconds);
    NginxRtmpPeer nginx;
    ASSERT_TRUE(nginx.Running());
    CSessionClient player;
    ASSERT_EQ(0, player.session->Connect("rtmp://" + nginx.Host() + "/live", "", &player.sink));
    ASSERT_TRUE(player.WaitLine("connect:0"));
    player.session->Play("s");
    {
        Publisher publisher(flv, nginx.Url("s"));
        ASSERT_TRUE(player.WaitLine("play:0"));
        ASSERT_TRUE(PumpMainUntil([&] { return player.sink.CountVideo() >= 250; }, kPatience));
    }
    ASSERT_LE(2u, player.sink.lines.size());
    EXPECT_EQ("connect:0", player.sink.lines[0]);
    EXPECT_EQ("play:0", player.sink.lines[1]);
    // nginx passes the stream's metadata on as a data message.
    EXPECT_TRUE(player.sink.Has("meta:onMetaData:0"));
    EXPECT_EQ(0u, player.sink.CountPrefix("stop:"));

    const std::vector<RecordedMedia>& media = player.sink.media;
    const auto firstVideo = std::find_if(media.begin(), media.end(), [](const RecordedMedia& m) { return !m.isAudio; });
    const auto firstAudio = std::find_if(media.begin(), media.end(), [](const RecordedMedia& m) { return m.isAudio; });
    ASSERT_NE(media.end(), firstAudio);
    EXPECT_EQ(std::string("\x17\x00", 2), firstVideo->head) << "the AVC sequence header";
    EXPECT_EQ(std::string("\xAF\x00", 2), firstAudio->head) << "the AAC sequence header";
    const std::vector<uint64_t> video = AbsoluteTimes(media, false);
    EXPECT_GE(video.back() - video.front(), 9500u);
    EXPECT_LE(video.back() - video.front(), 10500u);
}

TEST(RtmpClientSessionNginxTest, PublishedTagsReadBackWithFfprobe)
{
    TempFolder folder;
    const std::string flv = MakeAvFlv(folder, 4);
    NginxRtmpPeer nginx;
    ASSERT_TRUE(nginx.Running());
    // A second of media is enough for ffprobe to know both streams.
    const pid_t probe = SpawnProgram({"ffprobe", "-v", "error", "-analyzeduration", "1000000", "-show_entries",
                                      "stream=codec_name,width,height", "-of", "compact", nginx.Url("av")},
                                     folder / "probe.txt");
    ASSERT_TRUE(
        PumpMainUntil([&] { return nginx.ErrorLog().find("play: name='av'") != std::string::npos; }, kPatience));

    CSessionClient publisher;
    ASSERT_EQ(0, publisher.session->Connect("rtmp://" + nginx.Host() + "/live", "", &publisher.sink));
    ASSERT_TRUE(publisher.WaitLine("connect:0"));
    publisher.session->Publish("av");
    // nginx's publish status has no details.
    ASSERT_TRUE(publisher.WaitLine("publish:0:"));
    SendMetaData(*publisher.session.Get(), 10);
    PublishTags(*publisher.session.Get(), flv, 0);
    EXPECT_TRUE(PumpMainUntil([&] { return !ReadWholeFile(folder / "probe.txt").empty(); }, kPatience));
    publisher.session->Stop();
    WaitProgram(probe);
    const std::string streams = ReadWholeFile(folder / "probe.txt");
    EXPECT_NE(std::string::npos, streams.find("codec_name=h264|width=320|height=240")) << streams;
    EXPECT_NE(std::string::npos, streams.find("codec_name=aac")) << streams;
}

// nginx answers every createStream with stream 1: a play after the publish
// went out is a play, not the publication again, and the publication goes
// on reaching its players. (nginx joins a connection to one stream only, so
// the played stream's media cannot come from it: RtmpClientSessionTest
// checks that half against the scripted server.)
TEST(RtmpClientSessionNginxTest, PlayAfterThePublishStarted)
{
    TempFolder folder;
    const std::string flv = MakeAvFlv(folder, 2);
    NginxRtmpPeer nginx;
    ASSERT_TRUE(nginx.Running());
    CSessionClient speaker;
    CSessionClient listener;
    ASSERT_EQ(0, speaker.session->Connect("rtmp://" + nginx.Host() + "/live", "", &speaker.sink));
    ASSERT_EQ(0, listener.session->Connect("rtmp://" + nginx.Host() + "/live", "", &listener.sink));
    ASSERT_TRUE(speaker.WaitLine("connect:0"));
    ASSERT_TRUE(listener.WaitLine("connect:0"));
    listener.session->Play("av");
    speaker.session->Publish("av");
    ASSERT_TRUE(speaker.WaitLine("publish:0:"));
    speaker.session->Play("webvoice");
    ASSERT_TRUE(speaker.WaitLine("play:0"));
    EXPECT_EQ(1u, speaker.sink.CountPrefix("publish:"));
    const std::string log = nginx.ErrorLog();
    EXPECT_NE(std::string::npos, log.find("play: name='webvoice'")) << log;

    PublishTags(*speaker.session.Get(), flv, 0);
    EXPECT_TRUE(PumpMainUntil([&] { return listener.sink.CountVideo() >= 25; }, kPatience));
}

TEST(RtmpClientSessionNginxTest, TimestampsPastTheBasicFieldStayMonotonic)
{
    // The stream starts where the 24-bit field ends: full headers carry
    // extended timestamps both ways, and so do the continuation chunks of
    // the long data message sent in the middle.
    constexpr DWORD kOffset = 0xFFFFFF;
    TempFolder folder;
    const std::string flv = MakeAvFlv(folder, 2);
    NginxRtmpPeer nginx("", "            meta copy;\n");
    ASSERT_TRUE(nginx.Running());
    CSessionClient player;
    CSessionClient publisher;
    ASSERT_EQ(0, player.session->Connect("rtmp://" + nginx.Host() + "/live", "", &player.sink));
    ASSERT_EQ(0, publisher.session->Connect("rtmp://" + nginx.Host() + "/live", "", &publisher.sink));
    ASSERT_TRUE(player.WaitLine("connect:0"));
    ASSERT_TRUE(publisher.WaitLine("connect:0"));
    player.session->Play("x");
    publisher.session->Publish("x");
    ASSERT_TRUE(publisher.WaitLine("publish:0:"));
    PublishTags(*publisher.session.Get(), flv, kOffset, [&](size_t sent) {
        if (sent == 20) {
            SendMetaData(*publisher.session.Get(), 9000);
        }
    });
    ASSERT_TRUE(PumpMainUntil([&] { return player.sink.CountVideo() >= 50; }, kPatience));

    for (bool audio : {false, true}) {
        SCOPED_TRACE(audio ? "audio" : "video");
        const std::vector<uint64_t> times = AbsoluteTimes(player.sink.media, audio);
        ASSERT_FALSE(times.empty());
        EXPECT_GE(times.front(), kOffset);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    }
    // The long metadata came through whole.
    EXPECT_TRUE(std::any_of(player.sink.lines.begin(), player.sink.lines.end(), [](const std::string& line) {
        return line.compare(0, 5, "data:") == 0 && std::stoul(line.substr(5)) > 9000;
    }));
    EXPECT_EQ(0u, player.sink.CountPrefix("stop:"));
    EXPECT_EQ(0u, publisher.sink.CountPrefix("stop:"));
}

TEST(RtmpClientSessionNginxTest, PingsAreAnsweredAndTheSessionStays)
{
    // nginx pings its clients every second here (every minute by default);
    // a player waiting for its stream has nothing else to say. nginx's debug
    // log shows the answers it received.
    TempFolder folder;
    const std::string flv = MakeAvFlv(folder, 2);
    NginxRtmpPeer nginx("        ping 1s;\n        ping_timeout 1s;\n", "", "debug");
    ASSERT_TRUE(nginx.Running());
    CSessionClient player;
    ASSERT_EQ(0, player.session->Connect("rtmp://" + nginx.Host() + "/live", "", &player.sink));
    ASSERT_TRUE(player.WaitLine("connect:0"));
    player.session->Play("later");
    ASSERT_TRUE(PumpMainUntil([&] {
        const std::string log = nginx.ErrorLog();
        const size_t first = log.find("ping_response (7)");
        return first != std::string::npos && log.find("ping_response (7)", first + 1) != std::string::npos;
    }, kPatience));

    Publisher publisher(flv, nginx.Url("later"));
    EXPECT_TRUE(PumpMainUntil([&] { return player.sink.CountVideo() >= 25; }, kPatience));
    EXPECT_EQ(std::string::npos, nginx.ErrorLog().find("ping: unresponded"));
    EXPECT_EQ(0u, player.sink.CountPrefix("stop:"));
}
