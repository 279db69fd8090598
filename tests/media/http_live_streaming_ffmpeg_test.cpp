// The segmenter's output judged by ffmpeg and ffprobe: an ffmpeg FLV fed
// through it in live mode (played over HTTP, as players fetch it) and in
// record mode.
#include "media/hls/http_live_streaming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/json.h"
#include "tests/media/hls_test_media.h"
#include "tests/media/ts_writer_media.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/media_tool.h"

namespace {

// Serves a folder on loopback and prints its port; the query of a URL is
// not part of the file name.
const char kHttpServer[] = R"(
import functools, http.server, socketserver, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    def server_bind(self):
        socketserver.TCPServer.server_bind(self)  # no reverse lookup of the address
with Server(('127.0.0.1', 0), functools.partial(Handler, directory=sys.argv[1])) as server:
    print(server.server_address[1], flush=True)
    server.serve_forever()
)";

class HttpLiveStreamingFfmpegTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_media = new TempFolder;
        // Key frames every 2 s, as an encoder for 2 s segments would set.
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                            "sine=frequency=1000:sample_rate=44100", "-t", "7", "-c:v", "libx264", "-preset",
                            "ultrafast", "-g", "50", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac",
                            "1", "-f", "flv", Source()}));
        s_sourceSeconds =
            std::atof(Ffprobe({"-show_entries", "format=duration", "-of", "csv=p=0", Source()}).c_str());
    }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
    }
    static std::string Source() { return *s_media / "source.flv"; }

    static TempFolder* s_media;
    static double s_sourceSeconds;
    TempFolder m_dir;
};

TempFolder* HttpLiveStreamingFfmpegTest::s_media = nullptr;
double HttpLiveStreamingFfmpegTest::s_sourceSeconds = 0;

void ExpectWithinTarget(const Playlist& list)
{
    ASSERT_FALSE(list.durations.empty());
    for (double d : list.durations) {
        EXPECT_LE(std::lround(d), list.targetDuration) << list.text;
    }
}

}  // namespace

TEST_F(HttpLiveStreamingFfmpegTest, LiveSegmentsPlayOverHttp)
{
    TestSegmenter hls(FALSE, FALSE, FALSE);
    ASSERT_EQ(0, hls.Init(m_dir.Path(), "live", 2, "", 3, FALSE, 0, 0));
    ASSERT_EQ(0, hls.SetTsFileName("", "", TRUE));
    FeedFlv(hls, Source());
    hls.Stop();

    const Playlist list = ReadPlaylist(m_dir / "live.m3u8");
    EXPECT_TRUE(list.ended);
    ASSERT_EQ(3u, list.urls.size());
    EXPECT_EQ(2, list.targetDuration);
    ExpectWithinTarget(list);
    std::string prefix;
    hls.GetTsFilePre(m_dir.Path(), prefix);
    // Short segments, each begun by a key frame and saying so in its query;
    // the window keeps the last three.
    const unsigned long first = std::stoul(list.urls[0].substr(prefix.size()));
    for (size_t i = 0; i < list.urls.size(); ++i) {
        const std::string n = std::to_string(first + i);
        EXPECT_EQ(prefix + n + ".ts?t=" + n, list.urls[i]);
    }

    LoopbackPeer server({"python3", "-c", kHttpServer, m_dir.Path()});
    const std::string port = server.ReadLine(60000);
    ASSERT_FALSE(port.empty());
    EXPECT_EQ("", FfmpegErrors({"-i", "http://127.0.0.1:" + port + "/live.m3u8", "-f", "null", "-"}));

    // The stream starts one second in, its PCR half a second before that.
    // Audio and the first key frame share time 0: the key frame ends an
    // empty first segment.
    std::string firstFile;
    std::vector<TsPacket> packets;
    for (int n = 1; packets.empty() && n < 3; ++n) {
        firstFile = m_dir / (prefix + std::to_string(n) + ".ts");
        packets = ParsePackets(ReadWholeFile(firstFile));
    }
    const std::vector<Pes> pes = ParsePes(packets);
    ASSERT_FALSE(pes.empty());
    EXPECT_EQ(90000, pes[0].pts);
    for (const TsPacket& packet : packets) {
        if (packet.hasPcr) {
            EXPECT_EQ(45000, packet.pcrBase);
            break;
        }
    }
    const std::string service =
        Ffprobe({"-show_entries", "program_tags=service_name,service_provider", "-of", "flat", firstFile});
    EXPECT_NE(std::string::npos, service.find("tags.service_name=\"Service01\"")) << service;
    EXPECT_NE(std::string::npos, service.find("tags.service_provider=\"Morvex\"")) << service;
}

TEST_F(HttpLiveStreamingFfmpegTest, RecordByteRangesPlayAndCoverTheSource)
{
    CHttpLiveStreaming hls(FALSE, FALSE, FALSE);
    ASSERT_EQ(0, hls.Init(m_dir.Path(), "rec", 2, "", 0, FALSE, 0, 0));
    FeedFlv(hls, Source());
    hls.Stop();

    const Playlist total = ReadPlaylist(m_dir / "rec.m3u8");
    EXPECT_TRUE(total.ended);
    ExpectWithinTarget(total);
    EXPECT_NEAR(s_sourceSeconds, total.Total(), 2.0);
    EXPECT_EQ(total.urls, ReadPlaylist(m_dir / "rec1.m3u8").urls);

    // Adjacent ranges of the one file; a CDN serves each name as its range,
    // which the test does by cutting the files out.
    const std::string ts = ReadWholeFile(m_dir / "rec.ts");
    size_t expectedStart = 0;
    for (const std::string& url : total.urls) {
        unsigned long long start = 0, end = 0;
        int tail = 0;
        ASSERT_EQ(2, sscanf(url.c_str(), "start_%llu-end_%llu-%n", &start, &end, &tail)) << url;
        EXPECT_EQ("rec.ts.ts", url.substr(tail)) << url;
        EXPECT_EQ(expectedStart, start);
        ASSERT_LT(start, end);
        ASSERT_LE(end, ts.size());
        WriteWholeFile(m_dir / url, ts.substr(start, end - start));
        expectedStart = end;
    }
    EXPECT_EQ(ts.size(), expectedStart);
    EXPECT_EQ("", FfmpegErrors({"-i", m_dir / "rec.m3u8", "-f", "null", "-"}));

    const std::string index = ReadWholeFile(m_dir / "rec.json");
    std::unique_ptr<cJSON, void (*)(cJSON*)> json(cJSON_Parse(index.c_str()), cJSON_Delete);
    const cJSON* part = cJSON_GetArrayItem(cJSON_GetObjectItem(json.get(), "m3u8"), 0);
    ASSERT_TRUE(part) << index;
    EXPECT_STREQ("rec1.m3u8", cJSON_GetObjectItem(part, "file")->valuestring);
    EXPECT_NEAR(total.Total(), std::atof(cJSON_GetObjectItem(part, "duration")->valuestring), 0.01);
}
