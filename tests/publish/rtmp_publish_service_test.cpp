// The publisher against the service double: its load balancer and its
// speakers' RTMP application on this process's own loopback address.
#include "publish/rtmp_publish.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

#include "base/util_api.h"
#include "media/codec/i420_packing.h"
#include "tests/publish/publish_test_util.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tool.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// In decimal 20015998341291, as the connect and ping addresses carry it. It is wider than 32 bits
// on purpose of the checks below: the RTP source id is expected to be its low half, 0x567890AB.
constexpr LONGLONG kUserId = 0x1234567890ABLL;

// Turns the double's hex text back into bytes, two digits at a time. A last unpaired digit is
// ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Each byte goes through unsigned char first, since a plain char of 0x80 or more may be negative
// and would smear its sign over the higher bits. There is no length check: callers make sure four
// bytes exist at the offset.
unsigned int Be32(const std::string& bytes, size_t at)
{
    return (static_cast<unsigned char>(bytes[at]) << 24 | static_cast<unsigned char>(bytes[at + 1]) << 16 |
            static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]));
}

unsigned int Be16(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

// Holds one publisher, the double it talks to and the sink it reports to. Events read from the
// double pile up in m_events, which the waits fill and Texts searches, so a test can look back at
// messages that passed while it waited for another.
class RtmpPublishServiceTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The publisher goes while the sink and the double still exist. The flushes follow so that
        // they also cover deletes its destruction puts off.
        m_publish.reset();
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }

    void StartDouble(const std::string& scenario)
    {
        // The new double is constructed before reset destroys the old one. A test that runs
        // several must therefore clear m_double first, or two would want the same address and port
        // at once.
        m_double.reset(new ServiceDouble(m_host, scenario));
        ASSERT_TRUE(m_double->Running());
    }

    // The fixed arguments show up in the addresses the tests compare: site id 1, service type 2,
    // and the user name "a b", whose space must arrive as a plus. The default videoSendType goes
    // with uncompressed pictures; the pre-encoded test passes its own.
    void MakePublisher(const std::string& alb, const std::string& server, const std::string& confId, bool aac,
                       int videoSendType = 6)
    {
        m_publish.reset(new CRtmpPublish(alb, server, 1, kUserId, "a b", 2, confId, "name", "", 0, aac ? TRUE : FALSE,
                                         0, videoSendType));
    }

    // Pumps the main thread until the double reports kind (with the text,
    // when given); every event read is kept.
    bool WaitEvent(const std::string& kind, const std::string& text = std::string())
    {
        return PumpMainUntil(
            [&] {
                // Reading stops at the match, so later events stay in the double for the next
                // wait. Events already in m_events are not looked at again: a second wait for the
                // same kind and text needs a fresh event, and waits must follow the order in which
                // events arrive.
                for (ServiceDouble::Event e = m_double->Next(0); !e.event.empty(); e = m_double->Next(0)) {
                    m_events.push_back(e);
                    if (e.kind == kind && (text.empty() || e.text == text)) {
                        return true;
                    }
                }
                return false;
            },
            kWait);
    }

    // Pumps the main thread until the events read so far hold count of kind.
    bool WaitCount(const std::string& kind, size_t count)
    {
        return PumpMainUntil(
            [&] {
                // Unlike WaitEvent this drains all that is ready and then counts over everything
                // kept, so messages read by an earlier wait count too.
                for (ServiceDouble::Event e = m_double->Next(0); !e.event.empty(); e = m_double->Next(0)) {
                    m_events.push_back(e);
                }
                return Texts(kind).size() >= count;
            },
            kWait);
    }

    std::vector<std::string> Texts(const std::string& kind) const
    {
        std::vector<std::string> texts;
        for (const ServiceDouble::Event& e : m_events) {
            if (e.kind == kind) {
                texts.push_back(e.text);
            }
        }
        return texts;
    }

    // Returns at once if the sink already holds a result, so a test that starts a second publisher
    // has to clear inits before waiting again.
    bool WaitInit()
    {
        return PumpMainUntil([&] { return !m_sink.inits.empty(); }, kWait);
    }

    // The scenarios fix the RTMP port at 1935, so it is the address that keeps test processes
    // running side by side apart.
    const std::string m_host = OwnLoopbackAddress();
    LogCapture m_log;
    RecordingPublishSink m_sink;
    std::unique_ptr<ServiceDouble> m_double;
    std::unique_ptr<CRtmpPublish> m_publish;
    std::vector<ServiceDouble::Event> m_events;
};

} // namespace

TEST_F(RtmpPublishServiceTest, SpeexSpeakerPublishesAndHearsTwoVoices)
{
    // Two loud voices with different channels and source ids, so the publisher has two separate
    // speakers to mix. The double is told to relay them every 30 ms.
    const std::string loud = SpeexFrame(20000);
    StartDouble(R"({"speaker_rtmp": {"port": 1935, "details": "123456", "audio_codec": false, "voices": [")" +
                Hex(VoiceMessage(false, 1, 0, 11, loud)) + R"(", ")" + Hex(VoiceMessage(false, 2, 0, 12, loud)) +
                R"("], "voice_period_ms": 30}})");
    MakePublisher("", "rtmp://" + m_host + ":1935/app", "conf", false);
    ASSERT_EQ(0, m_publish->Start(&m_sink, 1));
    ASSERT_TRUE(WaitInit());
    EXPECT_EQ(std::vector<int>{6}, m_sink.inits);
    EXPECT_FALSE(m_sink.isAac);
    ASSERT_TRUE(WaitEvent("play"));
    // Waiting for "play" has already read the events before it, so connect and publish can be
    // looked up without another wait.
    ASSERT_FALSE(Texts("connect").empty());
    EXPECT_EQ("conf_webvoice?fakeclient=true&servicetype=2&siteid=1&userid=20015998341291&username=a+b"
              "&userappdata=&failover=false",
              Texts("connect")[0]);
    EXPECT_EQ(std::vector<std::string>{"audio"}, Texts("publish"));
    EXPECT_EQ(std::vector<std::string>{"webvoice"}, Texts("play"));
    EXPECT_EQ(1u, m_log.Count("OnAudioCodec AudioType =speex"));

    // Three Speex blocks of 60 ms, framed for the server.
    const std::string pcm = TonePcm(12000, 3 * 960);
    // 960 samples at 16000 Hz are 60 ms, so these 2880 samples must come out as exactly three
    // messages.
    ASSERT_EQ(0, m_publish->SendAudio(reinterpret_cast<const BYTE*>(pcm.data()), static_cast<DWORD>(pcm.size())));
    ASSERT_TRUE(WaitCount("audio", 3));
    const std::vector<std::string> sent = Texts("audio");
    // The message is a marker byte, a 12-byte RTP header, the extension word at 13, the time word
    // at 17 and the Speex data from 21. In d061 the first byte is version 3 with the extension
    // bit, the second payload type 97. Timestamps count samples: the third message has sequence 2
    // and timestamp 1920.
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::string body = Unhex(sent[i]);
        ASSERT_GT(body.size(), 21u);
        EXPECT_EQ("b6d061", Hex(body.substr(0, 3))) << i;
        EXPECT_EQ(i, Be16(body, 3)) << i;
        EXPECT_EQ(i * 960, Be32(body, 5)) << i;
        EXPECT_EQ(0x567890ABu, Be32(body, 9)) << i;
        // The extension word has the payload length in its upper half and the audio level in its
        // lower half.
        EXPECT_EQ(body.size() - 21, Be32(body, 13) >> 16) << i;
        EXPECT_GT(Be32(body, 13) & 0xFFFF, 1u) << i;
        // The time word is on the server's time base.
        EXPECT_GE(static_cast<unsigned char>(body[17]) | static_cast<unsigned char>(body[18]) << 8 |
                      static_cast<unsigned char>(body[19]) << 16,
                  123456u)
            << i;
    }
    EXPECT_GT(m_publish->GetCurrentAudioLevel(), 0);

    // The two voices come back mixed, until the audio is closed.
    ASSERT_TRUE(PumpMainUntil([&] { return m_sink.blocks.size() >= 5; }, kWait));
    EXPECT_EQ(0u, m_log.Count("audio channel number >= 2"));
    EXPECT_GT(m_sink.blocks.back().level, 0);
    m_publish->CloseAudio(TRUE);
    // The condition is never true, so the pump runs its full time. This first half second lets
    // blocks already under way arrive; the count taken after it must then stay unchanged for a
    // whole second.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(500));
    const size_t closed = m_sink.blocks.size();
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(closed, m_sink.blocks.size());

    m_publish->Stop();
    // Checked without pumping: the leave report must have reached the sink by the time Stop
    // returns.
    EXPECT_EQ(std::vector<int>{4}, m_sink.leaves);
    EXPECT_TRUE(WaitEvent("command", "FCUnPublish audio"));
}

TEST_F(RtmpPublishServiceTest, RefusalsAndTheLoadBalancer)
{
    // Each case pairs a scenario with the one result the sink must get. The balancer's refusal
    // reasons map to different results, 5 to 12 and 6 to 11, while a server named by the balancer
    // ends in the same 6 as one given directly.
    struct Case
    {
        const char* name;
        std::string scenario;
        bool viaBalancer;
        int init;
    } cases[] = {
        {"publish refused", R"({"speaker_rtmp": {"port": 1935, "publish": "refuse"}})", false, 10},
        {"balancer reason 5", R"({"load_balancer": [{"attributes": {"result": "failed", "reason": "5"}}]})",
         true, 12},
        {"balancer reason 6", R"({"load_balancer": [{"attributes": {"result": "failed", "reason": "6"}}]})",
         true, 11},
        {"balancer names the server",
         R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
             R"(:1935"}}], "speaker_rtmp": {"port": 1935}})",
         true, 6},
    };
    for (const Case& c : cases) {
        // Both lists outlive a round. Old results would satisfy WaitInit immediately, and an old
        // ping would be the first one compared.
        m_events.clear();
        m_sink.inits.clear();
        StartDouble(c.scenario);
        // The double's HTTP port is asked for after it has started, so the balancer address is put
        // together in each round.
        const std::string alb = "http://" + m_host + ":" + std::to_string(m_double->HttpPort()) + "/";
        MakePublisher(c.viaBalancer ? alb : "", c.viaBalancer ? "" : m_host, "a b&c", false);
        ASSERT_EQ(0, m_publish->Start(&m_sink, 3)) << c.name;
        ASSERT_TRUE(WaitInit()) << c.name;
        EXPECT_EQ(std::vector<int>{c.init}, m_sink.inits) << c.name;
        if (c.viaBalancer) {
            ASSERT_TRUE(WaitEvent("ping")) << c.name;
            // The conference id "a b&c" must arrive as a+b%26c; a bare ampersand would end the
            // field early and start another.
            EXPECT_EQ("albcmd/ping?siteid=1&confid=a+b%26c&servicetype=2&userid=20015998341291&confname=name"
                      "&failover=false&public=true",
                      Texts("ping")[0])
                << c.name;
        }
        // The order matters: the publisher goes before the server it is connected to, and the
        // double goes before the next round constructs a new one on the same port.
        m_publish.reset();
        m_double.reset();
    }
}

namespace {

// The fields of an address's query as a server reads them: split at '&',
// then at the first '=', the values unescaped.
std::map<std::string, std::string> QueryFields(const std::string& address)
{
    // A field without '=' is stored with its whole text as both key and value, because npos + 1
    // wraps to 0. The same wrap makes an address without '?' be read from its start. Of repeated
    // fields the last one wins.
    std::map<std::string, std::string> fields;
    std::istringstream query(address.substr(address.find('?') + 1));
    for (std::string field; std::getline(query, field, '&');) {
        const size_t equals = field.find('=');
        std::string value;
        CUtilAPI::URLDecode(field.substr(equals + 1).c_str(), value);
        fields[field.substr(0, equals)] = value;
    }
    return fields;
}

}  // namespace

// Names far longer than a kilobyte once escaped reach the service whole,
// and the fields after them too.
TEST_F(RtmpPublishServiceTest, LongNamesReachTheServiceWhole)
{
    // 300 rounds of 6 bytes make 1800 bytes, or 5400 characters once escaped.
    std::string name;
    for (int i = 0; i < 300; ++i) {
        name += "\xe8\xaf\xad\xe9\x9f\xb3";  // two CJK characters, escaped as 18 bytes
    }
    // The value itself contains '=' and '&', so if it were sent unescaped, QueryFields would cut
    // it at the ampersand and see an extra "name" field.
    const std::string appData = "token=" + std::string(600, 'x') + "&name=\xc3\xa9";
    StartDouble(R"({"load_balancer": [{"attributes": {"result": "succeeded", "connectsvr": ")" + m_host +
                R"(:1935"}}], "speaker_rtmp": {"port": 1935}})");
    const std::string alb = "http://" + m_host + ":" + std::to_string(m_double->HttpPort()) + "/";
    m_publish.reset(new CRtmpPublish(alb, "", 1, kUserId, name, 2, "conf", name, appData, 0, FALSE, 0, 6));
    ASSERT_EQ(0, m_publish->Start(&m_sink, 1));
    ASSERT_TRUE(WaitInit());
    EXPECT_EQ(std::vector<int>{6}, m_sink.inits);
    ASSERT_TRUE(WaitEvent("publish", "audio"));

    ASSERT_EQ(1u, Texts("ping").size());
    std::map<std::string, std::string> ping = QueryFields(Texts("ping")[0]);
    // Compared inside EXPECT_TRUE, so a mismatch does not print the long strings.
    EXPECT_TRUE(ping["confname"] == name);
    EXPECT_EQ("false", ping["failover"]);
    EXPECT_EQ("true", ping["public"]);
    ASSERT_FALSE(Texts("connect").empty());
    std::map<std::string, std::string> connect = QueryFields(Texts("connect")[0]);
    EXPECT_TRUE(connect["username"] == name);
    EXPECT_TRUE(connect["userappdata"] == appData);
    EXPECT_EQ("false", connect["failover"]);
}

namespace {

// One FLV tag of the recording: type and body.
std::vector<std::pair<int, std::string>> FlvTags(const std::string& flv)
{
    // Starts at 13, past the 9-byte file header and the first 4-byte back pointer. The first four
    // bytes of a tag are its type and a 24-bit size, hence the mask. A 17-byte body at 13 puts the
    // next tag at 13 + 11 + 17 + 4 = 45. A tag cut off at the end of the file is left out.
    std::vector<std::pair<int, std::string>> tags;
    for (size_t pos = 13; pos + 11 <= flv.size();) {
        const size_t size = Be32(flv, pos) & 0xFFFFFF;
        if (pos + 11 + size > flv.size()) {
            break;
        }
        tags.emplace_back(static_cast<unsigned char>(flv[pos]), flv.substr(pos + 11, size));
        pos += 11 + size + 4;
    }
    return tags;
}

// Length-prefixed NAL units (from `at` on) behind start codes.
std::string AnnexB(const std::string& units, size_t at)
{
    // Each 4-byte length is swapped for a 4-byte start code. A length that runs past the end is
    // clipped by substr and ends the loop.
    std::string out;
    while (at + 4 <= units.size()) {
        const size_t len = Be32(units, at);
        out += std::string("\0\0\0\1", 4) + units.substr(at + 4, len);
        at += 4 + len;
    }
    return out;
}

// The SPS and PPS of a configuration message's record, behind start codes.
std::string ParameterSets(const std::string& body)
{
    // The record starts at byte 13, after its own little-endian length at 11. Inside it the SPS
    // length is at 6 and the SPS at 8; a count byte follows, then the PPS length and the PPS. With
    // a 9-byte SPS these last two are at 18 and 20. Just one set of each kind is read.
    const std::string avc = body.substr(13);
    EXPECT_EQ(avc.size(), static_cast<size_t>(static_cast<unsigned char>(body[11]) |
                                              static_cast<unsigned char>(body[12]) << 8));
    const size_t spsLen = Be16(avc, 6);
    return std::string("\0\0\0\1", 4) + avc.substr(8, spsLen) + std::string("\0\0\0\1", 4) +
           avc.substr(11 + spsLen, Be16(avc, 9 + spsLen));
}

// A YV12 picture whose pattern moves with n.
std::string Picture(int width, int height, int n)
{
    std::string picture(PackedI420Size(width, height), '\x80');
    // Only the luma plane is written; both chroma planes keep 0x80, so the picture is grey and
    // their order makes no difference. Values wrap at 256, and each step of n shifts the diagonal
    // pattern by four pixels.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture[static_cast<size_t>(y * width + x)] = static_cast<char>((x + y + 4 * n) & 0xFF);
        }
    }
    return picture;
}

} // namespace

// AAC and H.264 on "av": RTP-framed messages, the configuration preamble
// before the first key frame, and media that decode once unwrapped.
TEST_F(RtmpPublishServiceTest, AacAndVideoStreamUnwrapsToCleanMedia)
{
    TempFolder folder;
    const std::string record = folder / "av.flv";
    StartDouble(R"({"speaker_rtmp": {"port": 1935, "details": "5000", "record": ")" + record + R"("}})");
    MakePublisher("", m_host, "conf", true);
    ASSERT_EQ(0, m_publish->Start(&m_sink, 3));
    ASSERT_TRUE(WaitInit());
    ASSERT_EQ(std::vector<int>{6}, m_sink.inits);
    ASSERT_TRUE(WaitEvent("publish", "av"));

    constexpr int kPictures = 30;
    for (int n = 0; n < kPictures; ++n) {
        const std::string picture = Picture(320, 240, n);
        EXPECT_EQ(0, m_publish->SendVideo(reinterpret_cast<const BYTE*>(picture.data()),
                                          static_cast<DWORD>(picture.size()), 320, 240));
        // 640 samples are 40 ms. Starting at n * 640 continues the sine where the last block
        // ended, so there are no jumps between blocks.
        const std::string pcm = TonePcm(10000, 640, static_cast<size_t>(n) * 640);
        EXPECT_EQ(0, m_publish->SendAudio(reinterpret_cast<const BYTE*>(pcm.data()), static_cast<DWORD>(pcm.size())));
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    // Asks for one configuration and 15 frames rather than all 30, as the encoder may still be
    // holding pictures back.
    ASSERT_TRUE(WaitCount("video", 1 + kPictures / 2)); // the configuration and the frames
    ASSERT_TRUE(WaitCount("audio", 10));
    m_publish->Stop();
    // The double writes the recording, so it is shut down before the file is read.
    m_double.reset();

    std::string h264;
    std::string aac;
    bool configFirst = false;
    size_t videoFrames = 0;
    size_t audioFrames = 0;
    for (const auto& tag : FlvTags(ReadWholeFile(record))) {
        const std::string& body = tag.second;
        ASSERT_GT(body.size(), 17u);
        // Tag type 9 is video, and a zero second byte marks a configuration. Bytes 5 to 8 are the
        // size in little-endian: 4001 is 320 and f000 is 240.
        if (tag.first == 9 && body[1] == 0) {
            EXPECT_EQ("17000000004001f000", Hex(body.substr(0, 9)));
            h264 += ParameterSets(body);
            // Becomes true only if a configuration arrives before any frame; a later one cannot
            // set it.
            configFirst = configFirst || videoFrames == 0;
        } else if (tag.first == 9) {
            // The adjacent literals join before the conditional is evaluated. 17 marks a key frame
            // and 27 an inter frame, so only the first frame of this run may be a key frame. RTP
            // starts at byte 5 with version 2 and payload type 98, which puts the NAL units at 17.
            EXPECT_EQ(videoFrames == 0 ? "1701000000" "8062" : "2701000000" "8062", Hex(body.substr(0, 7)));
            EXPECT_EQ(videoFrames, Be16(body, 7));
            EXPECT_EQ(0x567890ABu, Be32(body, 13));
            h264 += AnnexB(body, 17);
            ++videoFrames;
        } else {
            // Here RTP follows the marker byte directly, without the packet-type byte that
            // VoiceMessage adds for AAC. 90 is version 2 with the extension bit and 69 is payload
            // type 105; 1 + 12 + 4 bytes put the audio at 17.
            EXPECT_EQ("af9069", Hex(body.substr(0, 3)));
            EXPECT_EQ(audioFrames, Be16(body, 3));
            EXPECT_EQ(0x567890ABu, Be32(body, 9));
            // The 12 set bits are the ADTS sync word. Every frame brings its own header, so
            // joining the payloads gives a playable .aac file.
            EXPECT_EQ("fff", Hex(body.substr(17, 2)).substr(0, 3));
            aac += body.substr(17);
            ++audioFrames;
        }
    }
    EXPECT_TRUE(configFirst);
    EXPECT_GE(videoFrames, static_cast<size_t>(kPictures / 2));
    WriteWholeFile(folder / "v.h264", h264);
    WriteWholeFile(folder / "a.aac", aac);
    // The null output decodes everything and throws the result away, so any text returned here is
    // a decoding complaint.
    EXPECT_EQ("", FfmpegErrors({"-f", "h264", "-i", folder / "v.h264", "-f", "null", "-"}));
    EXPECT_EQ("", FfmpegErrors({"-f", "aac", "-i", folder / "a.aac", "-f", "null", "-"}));
}

// Every picture of a size the encoder refuses tries again; the sink hears
// of each size once, and the audio goes on. A picture without area, as a
// tiny camera gives once cut to 16:9, is such a size.
TEST_F(RtmpPublishServiceTest, PictureSizeTheEncoderRefusesIsReportedOnce)
{
    StartDouble(R"({"speaker_rtmp": {"port": 1935}})");
    MakePublisher("", m_host, "conf", true);
    ASSERT_EQ(0, m_publish->Start(&m_sink, 3));
    ASSERT_TRUE(WaitInit());
    ASSERT_EQ(std::vector<int>{6}, m_sink.inits);
    const std::string line(PackedI420Size(1, 240), '\x80');
    // One size with real bytes, one with no picture at all, and one where only the height is zero.
    const struct {
        DWORD width;
        DWORD height;
        const BYTE* data;
        DWORD length;
    } sizes[] = {{1, 240, reinterpret_cast<const BYTE*>(line.data()), static_cast<DWORD>(line.size())},
                 {0, 0, nullptr, 0},
                 {361, 0, reinterpret_cast<const BYTE*>(line.data()), 0}};
    // Starts with the 6 from the successful start; each size then adds a single 10.
    std::vector<int> expected{6};
    for (const auto& size : sizes) {
        for (int n = 0; n < 3; ++n) {
            // The refusal is not visible in the return value, which stays 0; it reaches the caller
            // only through the sink.
            EXPECT_EQ(0, m_publish->SendVideo(size.data, size.length, size.width, size.height)) << size.width;
        }
        expected.push_back(10);
        ASSERT_TRUE(PumpMainUntil([&] { return m_sink.inits.size() >= expected.size(); }, kWait)) << size.width;
        // The wait ends at the first new report. A repeated one that arrives later would break
        // this comparison in the next round, or the last one after the audio.
        EXPECT_EQ(expected, m_sink.inits) << size.width;
    }
    const std::string pcm = TonePcm(10000, 640 * 5);
    EXPECT_EQ(0, m_publish->SendAudio(reinterpret_cast<const BYTE*>(pcm.data()), static_cast<DWORD>(pcm.size())));
    ASSERT_TRUE(WaitCount("audio", 1));
    EXPECT_EQ(expected, m_sink.inits);
    EXPECT_TRUE(Texts("video").empty());
}

// An odd-sized picture is coded without its last column and row: the
// configuration message announces the size the stream has.
TEST_F(RtmpPublishServiceTest, VideoConfigurationAnnouncesTheCodedSize)
{
    TempFolder folder;
    const std::string record = folder / "v.flv";
    StartDouble(R"({"speaker_rtmp": {"port": 1935, "record": ")" + record + R"("}})");
    MakePublisher("", m_host, "conf", true);
    ASSERT_EQ(0, m_publish->Start(&m_sink, 2));
    ASSERT_TRUE(WaitInit());
    ASSERT_EQ(std::vector<int>{6}, m_sink.inits);
    ASSERT_TRUE(WaitEvent("publish", "video"));
    // The encoder holds back its first pictures before a frame comes out.
    for (int n = 0; n < 30; ++n) {
        const std::string picture = Picture(361, 203, n);
        EXPECT_EQ(0, m_publish->SendVideo(reinterpret_cast<const BYTE*>(picture.data()),
                                          static_cast<DWORD>(picture.size()), 361, 203));
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    // The configuration and one coded frame are enough for the checks below.
    ASSERT_TRUE(WaitCount("video", 2));
    m_publish->Stop();
    m_double.reset();

    const std::vector<std::pair<int, std::string>> tags = FlvTags(ReadWholeFile(record));
    ASSERT_GE(tags.size(), 2u);
    const std::string& config = tags[0].second;
    ASSERT_GT(config.size(), 13u);
    ASSERT_EQ(0, config[1]) << "the configuration comes first";
    EXPECT_EQ("6801" "ca00", Hex(config.substr(5, 4))) << "360 x 202, little-endian";
    // Parameter sets followed by the first frame make a stream that ffprobe can open, which gives
    // the coded size independently of the announced one.
    WriteWholeFile(folder / "v.h264", ParameterSets(config) + AnnexB(tags[1].second, 17));
    EXPECT_EQ("360,202\n", Ffprobe({"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                     folder / "v.h264"}));
}

// Mode 1 publishes "audio", 2 "video" and 3 "av", so 0 and 4 are the values just outside the
// range. The refused calls must leave the publisher usable, as the same object then starts
// successfully; only a second start after that is refused because of its status.
TEST_F(RtmpPublishServiceTest, StartRefusesWhatItCannotRun)
{
    // With neither a balancer nor a server there is nowhere to connect, which has its own code,
    // 10008.
    MakePublisher("", "", "conf", false);
    EXPECT_EQ(10008, m_publish->Start(&m_sink, 1));
    MakePublisher("", m_host, "conf", false);
    EXPECT_EQ(10001, m_publish->Start(nullptr, 1));
    EXPECT_EQ(10001, m_publish->Start(&m_sink, 0));
    EXPECT_EQ(10001, m_publish->Start(&m_sink, 4));
    EXPECT_EQ(0, m_publish->Start(&m_sink, 1));
    EXPECT_EQ(10001, m_publish->Start(&m_sink, 1));
    EXPECT_EQ(1u, m_log.Count("Status is error :not PUBLISH_STATUS_NONE,m_publishstatus=3"));
    EXPECT_EQ(10001, m_publish->SendAudio(reinterpret_cast<const BYTE*>("pcm"), 3));
    // Nothing listens there: the refused connect reports 8.
    ASSERT_TRUE(WaitInit());
    EXPECT_EQ(std::vector<int>{8}, m_sink.inits);
}

// Pre-encoded pictures: parameter sets become one configuration message,
// sent again only when they change; frames before them are dropped. The
// switches send their commands.
TEST_F(RtmpPublishServiceTest, PreEncodedVideoAndPublishSwitches)
{
    StartDouble(R"({"speaker_rtmp": {"port": 1935}})");
    MakePublisher("", m_host, "conf", false, kVideoRawTypeH264);
    ASSERT_EQ(0, m_publish->Start(&m_sink, 2));
    ASSERT_TRUE(WaitInit());
    ASSERT_EQ(std::vector<int>{6}, m_sink.inits);
    const auto send = [&](const std::string& bytes) {
        return m_publish->SendVideo(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                                    320, 240);
    };
    // The SPS has a 4-byte start code and the PPS a 3-byte one, so both forms have to be
    // recognised within one buffer.
    const std::string sps("\0\0\0\1\x67\x42\x00\x1e\xab", 9);
    const std::string pps("\0\0\1\x68\xce\x38\x80", 7);
    const std::string idr("\0\0\0\1\x65\x88\x84", 7);
    EXPECT_EQ(0, send(idr));
    EXPECT_EQ(1u, m_log.Count("but avcconfig is null and wait..."));
    EXPECT_EQ(0, send("garbage"));
    EXPECT_EQ(1u, m_log.Count("FindFirstNalu error dwBeginPos=0"));
    // The first buffer gives a configuration and a frame. The second has the same parameter sets
    // and gives only a frame, which makes three messages in all.
    EXPECT_EQ(0, send(sps + pps + idr));
    EXPECT_EQ(0, send(sps + pps + idr));
    ASSERT_TRUE(WaitCount("video", 3));
    const std::vector<std::string> sent = Texts("video");
    EXPECT_EQ("1700000000" "4001" "f000" "0ff0", sent[0].substr(0, 22));
    // The frames are numbered 0 and 1: neither the key frame dropped earlier nor the configuration
    // uses up a sequence number.
    EXPECT_EQ("1701000000" "8062" "0000", sent[1].substr(0, 18));
    EXPECT_EQ("1701000000" "8062" "0001", sent[2].substr(0, 18));

    m_publish->ChangePublishStatus(TRUE, TRUE);  // audio is not published: nothing to do
    // This call takes the video off the server and the next one publishes it again on the same
    // connection.
    m_publish->ChangePublishStatus(FALSE, TRUE);
    m_publish->ChangePublishStatus(FALSE, FALSE);
    ASSERT_TRUE(WaitEvent("command", "FCUnpublish video"));
    // The publish event from the start was read by WaitCount above, so only the renewed publish
    // can satisfy this wait.
    ASSERT_TRUE(WaitEvent("publish", "video"));
    m_publish->Stop();
    ASSERT_TRUE(WaitEvent("command", "FCUnPublish video"));
    // The two commands differ in case: the switch sends FCUnpublish, Stop sends FCUnPublish.
    // Comparing the whole list also shows that the audio switch sent no command.
    EXPECT_TRUE(Texts("command") ==
                (std::vector<std::string>{"FCUnpublish video", "FCUnPublish video"}));
}
