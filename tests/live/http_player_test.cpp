// The facade with the library's HTTP-FLV player against the service double's
// load balancer and command channel, with the live stream's segments (ffmpeg
// cuts an FLV into one-second FLV files) served by nginx as the CDN.
#include "live/httpflv/http_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "live/live_player_wrapper.h"
#include "live/live_user_xml.h"
#include "tests/live/fake_live_player.h"
#include "tests/live/quiet_facade.h"
#include "tests/live/sent_query.h"
#include "tests/http/nginx_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media_tool.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/recording_player_sink.h"
#include "tests/support/service_double.h"
#include "tests/support/simulated_audio_device.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kStreamPath[] = "top1/live/c1/";
// The session id s-9 comes back in the play and send requests the tests expect, and user id 5 as
// the sender of a chat. The id 7 given to the player's constructor is a separate one.
constexpr char kJoinResult[] =
    R"(<module name="open"><JoinResult result="0" sessionid="s-9" userid="5" streamurl="/live/c1/index.xml"/></module>)";

// text as a JSON string's contents.
std::string EscapeJson(const std::string& text)
{
    // Only quotes and backslashes are escaped, so the text must hold no line breaks or other
    // control characters, which JSON does not allow raw in a string.
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// What a recordfiles entry announces about one FLV file: Record turns these three values into
// JSON.
struct Segment
{
    std::string name;
    DWORD durationMs;
    DWORD size;
};

// Five seconds of 320x240 H.264 and AAC cut at each key frame into FLV
// files of about a second, in the folder.
std::vector<Segment> MakeSegments(const TempFolder& folder)
{
    fs::create_directories(folder / "segments");
    // At 25 pictures a second, "-g 25" puts a key frame at every second, which gives the segmenter
    // a place to cut for each "-segment_time 1".
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=44100", "-t", "5", "-c:v", "libx264", "-preset", "ultrafast",
            "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-f", "segment", "-segment_time", "1",
            "-segment_format", "flv", folder / "segments/seg%03d.flv"});
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder / "segments"))
        files.push_back(entry.path());
    // A directory is listed in no fixed order. The zero-padded numbers in the names make the
    // sorted order the playing order.
    std::sort(files.begin(), files.end());
    std::vector<Segment> segments;
    for (const fs::path& file : files) {
        // The options strip the section wrapper and the key, so ffprobe prints the bare seconds:
        // "1.5" becomes 1500 ms.
        const std::string seconds =
            Ffprobe({"-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file.string()});
        segments.push_back({file.filename().string(), static_cast<DWORD>(std::stod(seconds) * 1000),
                            static_cast<DWORD>(fs::file_size(file))});
    }
    return segments;
}

// One second of 160x120 H.264 and AAC in one FLV file, made once in the
// folder: a session that looks unlike the five-second one.
Segment SmallSegment(const TempFolder& folder)
{
    // The result is named seg000.flv although the file is small.flv: the caller copies it under
    // that name, so that it collides with the first segment of the longer stream. Without a file
    // the size is 0, which the caller asserts against.
    const fs::path file = folder / "small.flv";
    if (!fs::exists(file))
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=500:sample_rate=44100", "-t", "1", "-c:v", "libx264", "-preset", "ultrafast",
                "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", file.string()});
    return {"seg000.flv", 1000, static_cast<DWORD>(fs::exists(file) ? fs::file_size(file) : 0)};
}

// The segments and their folder, made once for the suite and gone with it.
struct SuiteMedia
{
    // The folder has to be declared before the segments, since members are initialised in that
    // order and MakeSegments writes into it.
    TempFolder folder;
    std::vector<Segment> segments = MakeSegments(folder);
};

// after: seconds to the next announcement, the duration when negative.
std::string Record(const Segment& segment, const std::string& status = "normal", double after = -1)
{
    // With the defaults, a segment of 1000 ms and 100 bytes becomes {"name": "seg000.flv",
    // "duration": 1000, "filesize": 100, "status": "normal"}. An after of 0 is still written out,
    // so it means no pause rather than the default one.
    return R"({"name": ")" + segment.name + R"(", "duration": )" + std::to_string(segment.durationMs) +
           R"(, "filesize": )" + std::to_string(segment.size) + R"(, "status": ")" + status + R"(")" +
           (after >= 0 ? R"(, "after": )" + std::to_string(after) : std::string()) + "}";
}

// Each test gets its own nginx, folders, sinks and loopback address, while the encoded media is
// shared. A test first calls StartService with the script the double follows, then joins, and
// pumps the main thread until the sink has recorded what it waits for.
class HttpPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_media = new SuiteMedia; }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
    }

    void SetUp() override
    {
        const std::vector<Segment>& segments = s_media->segments;
        // The tests use segments up to index 3, so fewer than four would make them read past the
        // end.
        ASSERT_GE(segments.size(), 4u);
        fs::create_directories(m_served / ("www/" + std::string(kStreamPath)));
        for (const Segment& segment : segments)
            fs::copy_file(s_media->folder / ("segments/" + segment.name),
                          m_served / ("www/" + std::string(kStreamPath) + segment.name));
        m_nginx = std::make_unique<NginxPeer>(m_served);
        ASSERT_TRUE(m_nginx->Running());
        m_sink.SetAudioDevice(&m_audio);
    }

    // commandChannel: the "command_channel" member of the double's scenario;
    // more: more members of the scenario.
    void StartService(const std::string& commandChannel, const std::string& more = "")
    {
        // The load balancer's answer names the double's host as the connect server and nginx as
        // the first CDN. The text in more is appended straight after the command channel's value,
        // so it must bring its own leading comma.
        m_service = std::make_unique<ServiceDouble>(
            m_host, R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                        R"(", "topsvr": "top1:8080", "forcehttp": "true", "cdn1": ")" + m_nginx->Url("") +
                        R"("}}], "command_channel": )" + commandChannel + more + "}");
        ASSERT_TRUE(m_service->Running());
    }

    std::unique_ptr<CLivePlayerWrapper> Join() { return Join(m_sink); }

    std::unique_ptr<CLivePlayerWrapper> Join(RecordingPlayerSink& sink)
    {
        // Video type 3: I420 pictures.
        auto facade = std::make_unique<CLivePlayerWrapper>(3, 7, "Ann Lee", m_service->AlbAddress(), 3, 0, FALSE,
                                                           m_cache.Path(), "", FALSE, FALSE, 0);
        // The double listens on a port of its own choice, so the facade is told which one before
        // it joins.
        ServerPortConfig ports;
        ports.wWsPort = m_service->WsPort();
        facade->SetPortConfig(ports);
        // A failed Join is recorded without ending the function, so the caller gets a facade in
        // either case.
        EXPECT_EQ(facade->Join(&sink, 3, "c1", "a b", "k=v", FALSE, IRtmpPlayer::RATE_Normal, FALSE), RV_OK);
        return facade;
    }

    // The segments among the requests nginx answered, once `count` of
    // those are logged.
    std::vector<std::string> SegmentRequests(size_t count) const
    {
        // The count applies to the requests nginx has logged, and the filter runs afterwards.
        // Pages and annotations therefore drop out of the result but do count towards it.
        std::vector<std::string> requests;
        for (const std::string& request : m_nginx->Requests(count))
            if (request.find(".flv") != std::string::npos)
                requests.push_back(request);
        return requests;
    }

    std::string SegmentRequest(const Segment& segment) const
    {
        // The status is part of the text, as in "200 /top1/live/c1/seg000.flv", so a segment that
        // nginx answered with an error does not match.
        return "200 /" + std::string(kStreamPath) + segment.name;
    }

    void TearDown() override
    {
        // The test's own facade or player is already gone here, as it is a local of the test body.
        // The condition is never true, so the pump runs for the full 200 ms and lets work still
        // queued for the main thread finish. The two flushes come after it to take in the deletes
        // that this work queued, while the fixture's sink and audio device still exist.
        m_service.reset();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }

    static SuiteMedia* s_media;
    const std::string m_host = OwnLoopbackAddress();
    TempFolder m_served;
    TempFolder m_cache;
    std::unique_ptr<NginxPeer> m_nginx;
    std::unique_ptr<ServiceDouble> m_service;
    // The device is declared before the sink that holds its address, so it is destroyed after it.
    // One millisecond at this format is 16 samples of 2 bytes, or 32 bytes.
    SimulatedAudioDevice m_audio{16000, 1};
    RecordingPlayerSink m_sink;
};

SuiteMedia* HttpPlayerTest::s_media = nullptr;

// The index is checked first, so a recording that is too short fails the assertion instead of
// being read past its end.
bool CallNamed(const std::vector<RecordingPlayerSink::Call>& calls, size_t index, const std::string& name)
{
    return index < calls.size() && calls[index].name == name;
}

}  // namespace

TEST_F(HttpPlayerTest, JoinsDownloadsEachSegmentOnceInOrderAndPlaysToTheClose)
{
    const std::vector<Segment>& segments = s_media->segments;
    // The second entry names a path outside the stream's folder. A request for it would hold
    // ".flv" and so upset the comparison of segment requests below.
    std::string records = "[" + Record(segments[0]) + R"(, {"name": "../../escape.flv", "duration": 0, "filesize": 1})";
    DWORD totalMs = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Each segment counts once towards the expected playing time, although the first is
        // announced twice. The last one carries the status "close", which ends the session with
        // OnLeave.
        totalMs += segments[i].durationMs;
        if (i > 0)
            records += ", " + Record(segments[i], i + 1 == segments.size() ? "close" : "normal");
    }
    // The first segment is announced again with the second: fetched once.
    records.insert(records.find(", " + Record(segments[1])), ", " + Record(segments[0]));
    // All records stand in one inner list, which the double plays out over a single play
    // connection. No record sets an after, so each announcement waits for the duration of the one
    // before it.
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) +
                 R"("}], "play": [{"recordfiles": [)" + records + "]]}]}");
    auto facade = Join();

    // The request carries user id 7 from the constructor, not the 5 that the join result assigns
    // later. The space in the name arrives as a plus sign and the equals sign in the user data as
    // %3D.
    EXPECT_EQ(m_service->Await("open").text,
              "open/c1?servicetype=3&topsvr=top1:8080&siteid=3&userid=7&username=Ann+Lee&userappdata=k%3Dv"
              "&failover=false&jointype=17&cdn=true");
    EXPECT_EQ(m_service->Await("play").text, "play/c1?sessionid=s-9");
    EXPECT_EQ(m_service->Await("send").text,
              "send/c1?sessionid=s-9&data=<?xml version=\"1.0\" encoding=\"utf-8\"?><module name='ems'>"
              "<focus userstatus='0' /></module>");
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnLeave") == 1; }, kWait));

    std::vector<std::string> expected;
    for (const Segment& segment : segments)
        expected.push_back(SegmentRequest(segment));
    // Comparing the whole list checks the order, the status and the absence of repeats all at
    // once.
    EXPECT_EQ(SegmentRequests(expected.size()), expected);

    const std::vector<RecordingPlayerSink::Call> calls = m_sink.Calls();
    ASSERT_TRUE(CallNamed(calls, 0, "OnJoin"));
    EXPECT_EQ(calls[0].args[0], "6");
    ASSERT_GE(m_sink.Count("OnPublish"), 1u);
    EXPECT_EQ(m_sink.Calls("OnPublish")[0].args, std::vector<std::string>{"1"});
    EXPECT_EQ(calls.back().name, "OnLeave");
    EXPECT_EQ(calls.back().args, std::vector<std::string>{"4"});

    // 16-bit mono at 16000 Hz, within 300 ms of the announced durations.
    const double playedMs = m_audio.PushedBytes() / 32.0;
    // At 32 bytes a millisecond, 160000 bytes are 5000 ms. The tolerance is far shorter than one
    // segment, so a segment lost or played twice is noticed.
    EXPECT_NEAR(playedMs, totalMs, 300.0);
    const std::vector<RecordingPlayerSink::Call> pictures = m_sink.Calls("OnVideo");
    // A loaded machine skips pictures the display could not keep up with.
    ASSERT_GE(pictures.size(), segments.size());
    // An I420 picture has one full plane and two planes of a quarter its size, so 320x240 takes
    // 76800 + 2 * 19200 = 115200 bytes.
    for (const RecordingPlayerSink::Call& picture : pictures) {
        EXPECT_EQ(picture.args[3], "320");
        EXPECT_EQ(picture.args[4], "240");
        EXPECT_EQ(picture.args[2], std::to_string(320 * 240 * 3 / 2));
    }
    // Segments are played without leaving a file in the cache folder, where pages do go.
    EXPECT_TRUE(fs::is_empty(m_cache.Path()));
}

TEST_F(HttpPlayerTest, AChannelLostWhilePlayingComesBackAfterASecondWithFailoverAndPlaysOn)
{
    const std::vector<Segment>& segments = s_media->segments;
    // Three announced at once; the close comes once play has begun, which
    // the test tells the double, so media is left however busy the machine.
    const std::string first = "[" + Record(segments[0], "normal", 0) + ", " + Record(segments[1], "normal", 0) +
                              ", " + Record(segments[2], "normal", 0) + R"(, {"await": "/playing"}, {"close": 1011}])";
    // The second inner list is for the connection that follows the loss. It announces segment 2
    // again, which must not be fetched a second time, and then segment 3 with the close that lets
    // the test end.
    const std::string second = "[" + Record(segments[2]) + ", " + Record(segments[3], "close") + "]";
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) +
                 R"("}], "play": [{"recordfiles": [)" + first + ", " + second + "]}]}");
    auto facade = Join();

    EXPECT_NE(m_service->Await("open").text.find("failover=false"), std::string::npos);
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnVideo") > 0; }, kWait));
    // This request releases the "await" step in the script, after which the double closes the
    // channel with 1011. It is sent only after a picture was shown, so the loss falls in the
    // middle of playing.
    ASSERT_TRUE(RunProgram({"curl", "-s", "-o", "/dev/null", "--max-time", "10", m_service->AlbAddress() + "playing"}));
    const ServiceDouble::Event closed = m_service->Await("closed");
    const ServiceDouble::Event reopened = m_service->Await("open");
    EXPECT_NE(reopened.text.find("failover=true"), std::string::npos);
    // The player waits one second before it connects again. The bound is 900 ms to allow for the
    // moments at which the double notes the two events.
    EXPECT_GE(reopened.when - closed.when, std::chrono::milliseconds(900));
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnLeave") == 1; }, kWait));

    // The application hears nothing of the loss: there is no second OnJoin and no OnReconnecting,
    // since the media at hand bridges the gap.
    EXPECT_EQ(m_sink.Count("OnJoin"), 1u);
    EXPECT_EQ(m_sink.Count("OnReconnecting"), 0u);
    EXPECT_EQ(SegmentRequests(4), (std::vector<std::string>{SegmentRequest(segments[0]), SegmentRequest(segments[1]),
                                                            SegmentRequest(segments[2]), SegmentRequest(segments[3])}));
}

TEST_F(HttpPlayerTest, AnOpenSpeakerFollowsInvitationsAndStartsAgainAfterAReJoin)
{
    const std::vector<Segment>& segments = s_media->segments;
    // Four seconds announced at once. The server drops the link when the
    // user renames, and closes the invitation once the user reports
    // speaking with audio and video.
    const std::string close = R"(<ems type="webAudioVideo" cmd="close"/>)";
    // The "send" rules fire when a request contains the text in "when". The new user name doubles
    // as the trigger for the drop, and the status number as the trigger for the closing frame.
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) +
                 R"("}], "play": [{"recordfiles": [[)" + Record(segments[0], "normal", 0) + ", " +
                 Record(segments[1], "normal", 0) + ", " + Record(segments[2], "normal", 0) + ", " +
                 Record(segments[3], "normal", 0) + R"(]]}], "send": [{"when": "Zed-Drop", "close": 1011}, {"when": "userstatus='202752'", "frame": ")" +
                 EscapeJson(close) + R"("}]})");
    // The fake speaker and the publish sink write to this one log, so their calls can be compared
    // in order. All three are declared before the facade and therefore outlive it.
    std::vector<std::string> log;
    FakeSpeakerFactory speakers(log);
    LoggingPublishSink publishSink(log);
    auto facade = Join();
    facade->SetSpeakerFactory(&speakers);
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnVideo") > 0; }, kWait));
    ASSERT_NE(facade->OpenSpeakerQuick(&publishSink, 0, 3, ""), nullptr);
    // The calls made by opening the speaker are dropped here, so that what follows shows only the
    // effects of joining again.
    log.clear();

    // What was downloaded plays on while the player joins again.
    EXPECT_EQ(facade->ChangeUserName("Zed-Drop"), RV_OK);
    m_service->Await("closed");
    EXPECT_NE(m_service->Await("open").text.find("failover=true"), std::string::npos);
    ASSERT_TRUE(PumpMainUntil([&] { return log.size() >= 3; }, kWait));
    // After the second join the speaker is stopped, given the connect server again and started
    // with the same sink and the same value 3 as before. The order matters: it must be registered
    // before it starts.
    EXPECT_EQ(log, (std::vector<std::string>{"speaker Stop", "speaker RegisterWrapper facade " + m_host,
                                             "speaker Start sink 3"}));
    EXPECT_EQ(m_sink.Count("OnJoin"), 1u);

    log.clear();
    EXPECT_EQ(facade->HandleInvite(3, TRUE), RV_OK);
    // Accepting makes the player report its status, which the double answers with the closing
    // frame. Waiting for OnInvite lets that round trip finish, so the log holds the changes from
    // both the accepting and the closing.
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnInvite") == 1; }, kWait));
    EXPECT_EQ(m_sink.Calls("OnInvite")[0].args, (std::vector<std::string>{"3", "0"}));
    EXPECT_EQ(log, (std::vector<std::string>{"speaker ChangePublishStatus 1 0", "speaker ChangePublishStatus 0 0",
                                             "speaker ChangePublishStatus 1 1", "speaker ChangePublishStatus 0 1"}));
}

TEST_F(HttpPlayerTest, JoinFailuresReachTheApplication)
{
    struct Case
    {
        const char* openActions;
        const char* code;
    };
    // The backslashes inside the raw strings reach the double as they stand, where they are JSON
    // escapes. This is why the refused result needs no EscapeJson.
    const Case cases[] = {
        // The channel closes before its acknowledgement.
        {R"([{"close": 1000}])", "8"},
        // Something else than the acknowledgement.
        {R"([{"frame": "busy"}])", "10"},
        // A refused join result.
        {R"([{"frame": "websocketok"}, {"frame": "<module name=\"open\"><JoinResult result=\"3\"/></module>"}])",
         "10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.openActions);
        // Each case has a sink of its own, so OnJoin is counted from zero. It is declared before
        // the facade, which keeps its address.
        RecordingPlayerSink sink;
        StartService(R"({"open": )" + std::string(c.openActions) + "}");
        auto facade = Join(sink);
        ASSERT_TRUE(PumpMainUntil([&] { return sink.Count("OnJoin") == 1; }, kWait));
        EXPECT_EQ(sink.Calls("OnJoin")[0].args[0], c.code);
        // Await gives an event with an empty kind when nothing comes within the 300 ms. A failed
        // join must not go on to open the play channel.
        EXPECT_TRUE(m_service->Await("play", 300).kind.empty());
        // The facade goes before the double it is connected to, and both go before the next case
        // starts a new double.
        facade.reset();
        m_service.reset();
    }
}

TEST_F(HttpPlayerTest, ShowsPagesWithSlidesAndAnnotationsAndAnswersTheSession)
{
    // Both files go into the folder nginx serves as /top1/live/c1/, the same one the segments use.
    // The player asks for them by names relative to the stream.
    const std::string served = m_served / ("www/" + std::string(kStreamPath));
    WriteWholeFile(served + "12_3.swf", "page bytes");
    WriteWholeFile(served + "anno.xml",
                   R"(<module name="annotation"><command documentid="12" pageid="3" kind="line"/></module>)");
    const std::string document =
        R"(<module name="document" type="show"><page type="1" content="12_3.swf" width="800" height="600" step="3">)"
        R"(<slide n="1"/></page></module>)";
    // This page name climbs out of the cache folder. It is sent ahead of the real page, so the
    // page's arrival shows that the frame was passed over without stopping the ones after it.
    const std::string escape = R"(<module name="document"><page content="../probe.swf"/></module>)";
    // Two elements stand side by side in one frame without a common root, and both must be
    // handled.
    const std::string events = R"(<ems type="rollCall" senderid="42" timeout="30"/>)"
                               R"(<ems type="chat" sender="Bo" senderid="9" utctime="5">hi</ems>)";
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) +
                 R"("}], "play": [{"frame": ")" + EscapeJson(escape) + R"("}, {"frame": ")" + EscapeJson(document) +
                 R"("}, {"frame": ")" + EscapeJson(events) + R"("}]})");
    auto facade = Join();
    const std::string send = "send/c1?sessionid=s-9&data=";
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><module name='ems'>";
    EXPECT_EQ(m_service->Await("send").text, send + head + "<focus userstatus='0' /></module>");
    // The roll call is acknowledged with its own message, and the next focus report carries the
    // same 1024. The status is thus kept between messages rather than sent once.
    EXPECT_EQ(m_service->Await("send").text, send + head + "<rollcall userstatus='1024' /></module>");
    EXPECT_EQ(m_service->Await("send").text, send + head + "<focus userstatus='1024' /></module>");
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnAnnotaion") == 1 && m_sink.Count("OnChat") == 1; }, kWait));

    // The document's id, 12, is the part of "12_3.swf" before the underscore, and the page is 3,
    // as in the annotation's attributes.
    EXPECT_EQ(m_sink.Calls("OnDocSwitch")[0].args, (std::vector<std::string>{"1", "12"}));
    const std::string cache = m_cache.Path() + "/";
    // The first argument is 2^32 - 1, which is how -1 reads as an unsigned 32-bit number. The last
    // is the slide file beside the page in the cache; nginx logs no request for it, so the player
    // writes it from the slide elements of the frame.
    EXPECT_EQ(m_sink.Calls("OnPage")[0].args,
              (std::vector<std::string>{"4294967295", cache + "12_3.swf", "800", "600", cache + "12_3.xml"}));
    // The page is announced at step 3, so the player reports the steps 1, 2 and 3 in turn to bring
    // the page to that state.
    std::vector<std::string> steps;
    for (const RecordingPlayerSink::Call& call : m_sink.Calls("OnAnimation"))
        steps.push_back(call.args[0]);
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_NE(m_sink.Calls("OnAnnotaion")[0].args[1].find("kind=\"line\""), std::string::npos);
    EXPECT_EQ(ReadWholeFile(cache + "12_3.swf"), "page bytes");
    EXPECT_NE(ReadWholeFile(cache + "12_3.xml").find("<slide n=\"1\""), std::string::npos);
    EXPECT_EQ(m_sink.Calls("OnChat")[0].args[0], "9");
    EXPECT_EQ(m_sink.Calls("OnRollCall")[0].args, std::vector<std::string>{"30"});
    // Exactly two requests are expected, so neither the escaping page nor a slide file was asked
    // for.
    EXPECT_EQ(m_nginx->Requests(2),
              (std::vector<std::string>{"200 /top1/live/c1/12_3.swf", "200 /top1/live/c1/anno.xml"}));
    // The name "../probe.swf" would land beside the cache folder, so that is where the test looks.
    EXPECT_FALSE(fs::exists(fs::path(m_cache.Path()).parent_path() / "probe.swf"));

    EXPECT_EQ(facade->HandleRollCall(TRUE), RV_OK);
    EXPECT_EQ(m_service->Await("send").text, send + head + "<focus userstatus='512' /></module>");
    EXPECT_EQ(facade->ChatToAll("a&<b", "", "m1", "", ""), RV_OK);
    const std::string chat = m_service->Await("send").text;
    ASSERT_EQ(chat.compare(0, send.size(), send), 0);
    // Once the form encoding is undone, the ampersand and the angle bracket must stand unchanged
    // inside the CDATA section.
    EXPECT_NE(SentQueryValue(chat, "data", QueryEncoding::kForm).find("<![CDATA[a&<b]]>"), std::string::npos);
}

// The user leaves one player while a page and a segment are downloading,
// and joins again on it. The downloads the leave cut short hold nothing
// back: the page, announced again, and the next session's segment are
// fetched at once, and the old session's segment is not fetched again.
TEST_F(HttpPlayerTest, DownloadsCutShortByALeaveHoldNothingBackAfterTheNextJoin)
{
    const std::string document =
        R"(<module name="document" type="show"><page type="1" content="12_3.swf" width="800" height="600"/></module>)";
    // The sizes are nominal, since no real media is served here: the test checks only what is
    // requested.
    const Segment old{"seg000.flv", 1000, 100};
    const Segment next{"seg001.flv", 1000, 100};
    // Served by the double, the connect server, whose first answers wait
    // for a request that never comes.
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) +
                     R"("}], "play": [{"frame": ")" + EscapeJson(document) + R"("}, {"recordfiles": [[)" +
                     Record(old) + "], [" + Record(next) + "]]}]}",
                 R"(, "pages": {"live/c1/12_3.swf": [{"body": "", "hold": "/never"}, {"body": "page bytes"}],)"
                 R"( "live/c1/seg000.flv": [{"body": "", "hold": "/never"}]})");
    // The player is used without the facade that normally owns it, so a silent one takes its
    // place. It is declared first and outlives the player.
    QuietFacade facade;
    CHttpPlayer player(3, 7, "Ann Lee", m_service->AlbAddress(), 3, 0, FALSE, m_cache.Path(), FALSE, FALSE, 0);
    ServerPortConfig ports;
    ports.wWsPort = m_service->WsPort();
    // No CDN is set for this player, so its downloads go to the connect server. This makes the
    // double's HTTP port necessary beside the WebSocket one.
    ports.wHttpPort = m_service->HttpPort();
    player.SetPortConfig(ports);
    const auto join = [&] {
        UserStatus status;
        player.RegisterWrapper(&facade, m_host, "top1:8080", FALSE, status);
        return player.Join(&m_sink, 3, "c1", "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
    };
    // The page and the segment a session downloads, in either order; the
    // annotations that follow a page shown are left out.
    const auto downloads = [&] {
        std::vector<std::string> paths;
        while (paths.size() < 2) {
            const std::string path = m_service->Await("page").text;
            // An empty path means that no request came in time. Leaving the loop then makes the
            // comparison fail with what was seen instead of waiting for ever.
            if (path.empty())
                break;
            if (path != "live/c1/anno.xml")
                paths.push_back(path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    ASSERT_EQ(join(), RV_OK);
    // Seeing both requests before the Leave makes sure that both downloads are under way when it
    // cuts them short.
    ASSERT_EQ(downloads(), (std::vector<std::string>{"live/c1/12_3.swf", "live/c1/seg000.flv"}));
    player.Leave(0);

    ASSERT_EQ(join(), RV_OK);
    EXPECT_EQ(downloads(), (std::vector<std::string>{"live/c1/12_3.swf", "live/c1/seg001.flv"}));
    // The count is one because the first session's page was held back and never shown, so only the
    // second download leads to OnPage.
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnPage") == 1; }, kWait));
    EXPECT_EQ(m_sink.Calls("OnPage")[0].args[1], m_cache.Path() + "/12_3.swf");
    EXPECT_EQ(ReadWholeFile(m_cache.Path() + "/12_3.swf"), "page bytes");
    player.Leave(0);
}

// The user speaks in one session, leaves it with segments downloaded and
// not yet played, and joins another on the same player. The new session
// names its segment and its page as the old one did, shares a screen as the
// old one did and knows none of its users. What the player shows is the new
// session's alone: its segment is fetched and played, with sound, before
// anything of the old one; its page is fetched and shown with its document;
// the screen sharing is reported again; the old session's users are asked
// of the server.
TEST_F(HttpPlayerTest, AJoinAfterALeaveStartsFromTheNewSessionAlone)
{
    const std::vector<Segment>& segments = s_media->segments;
    // The new session's segment is also called seg000.flv, like the first one of the old session.
    // Its smaller pictures tell the two apart.
    const Segment next = SmallSegment(s_media->folder);
    ASSERT_GT(next.size, 0u);
    const fs::path www = m_served / "www/top1/live";
    fs::create_directories(www / "c2");
    fs::copy_file(s_media->folder / "small.flv", www / "c2" / next.name);
    WriteWholeFile((www / "c1/12_3.swf").string(), "the first session's page");
    WriteWholeFile((www / "c2/12_3.swf").string(), "the second session's page");
    const auto joinResult = [](const std::string& conference) {
        return R"(<module name="open"><JoinResult result="0" sessionid="s-)" + conference +
               R"(" userid="5" streamurl="/live/)" + conference + R"(/index.xml"/></module>)";
    };
    // This frame has no "when", so both sessions receive it word for word. The roster and the
    // segments are tied to one conference each.
    const std::string shown =
        R"(<module name="document" type="show"><page type="1" content="12_3.swf" width="800" height="600"/></module>)"
        R"(<module name="videoparam"><video type="as" vod="false"/></module>)";
    const std::string roster = R"(<ems type="onRosterInfolist"><RosterInfoHistroy>)"
                               R"(<roster id="11" rostername="Cy" userRole="2" userappinfo="x"/></RosterInfoHistroy></ems>)";
    StartService(R"({"open": [{"frame": "websocketok"}, {"when": "open/c1", "frame": ")" + EscapeJson(joinResult("c1")) +
                 R"("}, {"when": "open/c2", "frame": ")" + EscapeJson(joinResult("c2")) +
                 R"("}], "play": [{"frame": ")" + EscapeJson(shown) + R"("}, {"when": "play/c1", "frame": ")" +
                 EscapeJson(roster) + R"("}, {"when": "play/c1", "recordfiles": [[)" + Record(segments[0], "normal", 0) +
                 ", " + Record(segments[1], "normal", 0) + ", " + Record(segments[2], "normal", 0) +
                 R"(]]}, {"when": "play/c2", "recordfiles": [[)" + Record(next) + "]]}]}");
    QuietFacade facade;
    CHttpPlayer player(3, 7, "Ann Lee", m_service->AlbAddress(), 3, 0, FALSE, m_cache.Path(), FALSE, FALSE, 0);
    ServerPortConfig ports;
    ports.wWsPort = m_service->WsPort();
    player.SetPortConfig(ports);
    const auto join = [&](RecordingPlayerSink& sink, const char* conference) {
        UserStatus status;
        player.RegisterWrapper(&facade, m_host, "top1:8080", FALSE, status);
        // The CDN is set after registering and before joining, on each join, so both sessions
        // fetch from nginx.
        player.SetCdnInfo(m_nginx->Url(""), "");
        return player.Join(&sink, 3, conference, "", "", FALSE, IRtmpPlayer::RATE_Normal, FALSE);
    };
    LogCapture log;
    // The wait ends once three segments are downloaded, which is well before about three seconds
    // of media have played. The text counted must match the player's log line letter for letter,
    // its spelling included.
    ASSERT_EQ(join(m_sink, "c1"), RV_OK);
    ASSERT_TRUE(PumpMainUntil(
        [&] { return log.Count("dowonload flv ok") == 3 && m_sink.Count("OnPage") == 1 && m_sink.Count("OnRoster") == 1; },
        kWait));
    EXPECT_EQ(player.StartSpeaker(TRUE, 1), RV_OK);
    player.Leave(0);
    // Three segments and the page.
    const size_t fetchedBefore = m_nginx->Requests(4).size();

    // The new sink and device start empty, so no call or sound from the first session can satisfy
    // the waits.
    SimulatedAudioDevice audio{16000, 1};
    RecordingPlayerSink sink;
    sink.SetAudioDevice(&audio);
    ASSERT_EQ(join(sink, "c2"), RV_OK);
    ASSERT_TRUE(PumpMainUntil(
        [&] { return sink.Count("OnVideo") > 0 && sink.Count("OnAudio") > 0 && sink.Count("OnPage") == 1; },
        kWait));
    const std::vector<RecordingPlayerSink::Call> pictures = sink.Calls("OnVideo");
    // The first picture decides: leftovers of the old session would be 320x240.
    EXPECT_EQ(pictures[0].args[3] + "x" + pictures[0].args[4], "160x120");
    const std::vector<std::string> expected{"200 /top1/live/c2/12_3.swf", "200 /top1/live/c2/" + next.name};
    // Both requests are awaited in the log first, because Requests(0) below returns what is there
    // without waiting.
    for (const std::string& request : expected)
        ASSERT_EQ(m_nginx->Count(request, 1), 1u) << request;
    std::vector<std::string> fetched = m_nginx->Requests(0);
    fetched.erase(fetched.begin(), fetched.begin() + fetchedBefore);
    fetched.erase(std::remove_if(fetched.begin(), fetched.end(),
                                 [](const std::string& request) { return request.find("anno.xml") != std::string::npos; }),
                  fetched.end());
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, expected);
    EXPECT_EQ(ReadWholeFile(sink.Calls("OnPage")[0].args[1]), "the second session's page");
    // The document and the screen sharing are the same as in the old session, so a player that
    // still remembered them would see no change and report nothing.
    ASSERT_EQ(sink.Count("OnDocSwitch"), 1u);
    EXPECT_EQ(sink.Calls("OnDocSwitch")[0].args, (std::vector<std::string>{"1", "12"}));
    ASSERT_EQ(sink.Count("OnScreenStatus"), 1u);
    EXPECT_EQ(sink.Calls("OnScreenStatus")[0].args, std::vector<std::string>{"1"});

    // User 11 was in the first session's roster only. An answer from a known roster comes during
    // the call itself, so checking straight afterwards is enough to show that there was none.
    LONGLONG known = 11;
    EXPECT_EQ(player.GetUserInfoById(&known, 1), RV_OK);
    EXPECT_EQ(sink.Count("OnGetUserInfoById"), 0u);
    // The second sink and its device were declared after the player and are destroyed before it,
    // so the player has to leave while they still exist.
    player.Leave(0);
}

TEST_F(HttpPlayerTest, AnswersUserInformationFromTheRosterAndAsksTheServerForTheRest)
{
    const std::string roster = R"(<ems type="onRosterInfolist"><RosterInfoHistroy>)"
                               R"(<roster id="11" rostername="Cy" userRole="2" notifytype="5" userappinfo="x"/>)"
                               R"(<roster id="12" rostername="" userRole="0"/></RosterInfoHistroy></ems>)";
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) +
                 R"("}], "play": [{"frame": ")" + EscapeJson(roster) + R"("}]})");
    auto facade = Join();
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.Count("OnRoster") == 2; }, kWait));

    // The three ids cover a user kept from the roster, one listed there without details, and one
    // who was not listed at all.
    LONGLONG ids[] = {11, 12, 13};
    EXPECT_EQ(facade->GetUserInfoById(ids, 3), RV_OK);
    // There is no pumping in between: the known part of the answer is delivered before
    // GetUserInfoById returns.
    ASSERT_EQ(m_sink.Count("OnGetUserInfoById"), 1u);
    // 12 has no name, role or data: not kept, so asked for with 13.
    EXPECT_EQ(m_sink.Calls("OnGetUserInfoById")[0].args[0], "1");
    EXPECT_EQ(m_sink.Calls("OnGetUserInfoById")[0].args[1].rfind("0|11|Cy|2|x|", 0), 0u);
    // The first send is the focus report that follows each join. It is taken off here so that the
    // next Await gives the query.
    m_service->Await("send");
    // Only the two ids without an answer are asked for, so usernum is 2 although three were given.
    EXPECT_EQ(m_service->Await("send").text,
              "send/c1?sessionid=s-9&data=<?xml version=\"1.0\" encoding=\"utf-8\"?><module name=\"ems\">"
              "<ems type=\"user.app.info\" usernum=\"2\"><user globaluserid=\"12\" /><user globaluserid=\"13\" />"
              "</ems></module>");
}

TEST_F(HttpPlayerTest, LongMessagesReachTheServerWholeAndDecodeToTheirXml)
{
    StartService(R"({"open": [{"frame": "websocketok"}, {"frame": ")" + EscapeJson(kJoinResult) + R"("}]})");
    auto facade = Join();
    // This takes off the focus report sent after the join, so the Await calls below line up with
    // the messages.
    m_service->Await("send");
    const std::string send = "send/c1?sessionid=s-9&data=";
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    // The XML of a send request, as the server reads its "data" field.
    const auto data = [&](const std::string& request, QueryEncoding encoding) {
        EXPECT_EQ(request.rfind(send, 0), 0u) << request;
        return SentQueryValue(request, "data", encoding);
    };

    // Sixty characters of three UTF-8 bytes are 180 bytes, and 540 characters once each byte is
    // percent-encoded. The length in the request is thus three times that of the text.
    std::string chat;
    for (int i = 0; i < 60; ++i)
        chat += "\xE6\x97\xA5";
    ASSERT_EQ(facade->Chat(chat, "", "m1", 9, "", ""), RV_OK);
    const std::string chatXml = data(m_service->Await("send").text, QueryEncoding::kForm);
    const std::string tick = "sendTime=\"";
    ASSERT_NE(chatXml.find(tick), std::string::npos) << chatXml;
    // The send time depends on the clock, so it is cut out of the message and put into the
    // expected text. All the rest is compared exactly.
    const size_t tickAt = chatXml.find(tick) + tick.size();
    EXPECT_EQ(chatXml, head + "<module name=\"chat\" userid=\"9\"><ems type=\"chat\" group=\"0\" id=\"m1\" "
                              "sender=\"Ann Lee\" senderid=\"5\" senderId=\"7\" sendTime=\"" +
                           chatXml.substr(tickAt, chatXml.find('"', tickAt) - tickAt) +
                           "\" toSubclass=\"\" toGroup=\"\"><![CDATA[" + chat +
                           "]]><richtext><![CDATA[]]></richtext></ems></module>");

    // Each round adds 17 bytes, so 18 rounds give 306. The piece holds characters that would end
    // or change a query value, such as the plus, ampersand, hash and percent signs.
    std::string question;
    while (question.size() < 300)
        question += "a+b c&d#e%f<g>\xE6\x97\xA5";
    ASSERT_EQ(facade->Question("q1", question), RV_OK);
    const std::string asked = m_service->Await("send").text;
    // Questions are encoded differently from chat: a space is sent as %20, and angle brackets stay
    // as they are.
    EXPECT_EQ(data(asked, QueryEncoding::kQuerySafe), CLiveUserXml::Question(7, "q1", "Ann Lee", question));
    // As stored: only what cannot stand in a query value is escaped.
    EXPECT_NE(asked.find("<qamsg%20id=\"q1\"%20name=\"Ann%20Lee\"><![CDATA[a%2Bb%20c%26d%23e%25f<g>"),
              std::string::npos)
        << asked;

    std::vector<LONGLONG> ids;
    for (LONGLONG id = 1000; id < 1100; ++id)
        ids.push_back(id);
    EXPECT_EQ(facade->GetUserInfoById(ids.data(), static_cast<DWORD>(ids.size())), RV_OK);
    // A hundred ids make a long query, and the comparison with the complete text shows that none
    // of it was cut off.
    EXPECT_EQ(m_service->Await("send").text, send + CLiveUserXml::UserInfoQuery(ids));
}
