/*
 * Starts a python script or an nginx as a child process on loopback, gives the URLs that lead to
 * it, and makes a media clip to stream. The script first prints its port, then one JSON object per
 * line; from there on ReadEvent takes the lines and counts each event by name before NextEvent or
 * WaitSeen sees it. Reading uses an event up: once passed over, only its count in m_seen remains.
 * The nginx side is set up by a config file written before the process starts.
 */
#include "tests/support/rtmp_test_peers.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/media_tool.h"
#include "tests/support/pump_main.h"

namespace {

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kRtmpModule[] = "/usr/lib/nginx/modules/ngx_rtmp_module.so";
constexpr unsigned short kRtmpPort = 1935;

}  // namespace

// cJSON's type checks answer false for the null item of a missing member, so that case needs no
// test of its own. The text is copied and outlives the object.
std::string JsonText(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

double JsonNumber(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : 0;
}

bool JsonTrue(const cJSON* object, const char* name)
{
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, name));
}

bool IsClientNonce(const std::string& text)
{
    // The length test also keeps out the empty text, in which the search alone would find nothing
    // wrong.
    return text.size() == 8 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

RtmpScriptPeer::RtmpScriptPeer(const std::string& scenario, const std::string& argument)
    : m_peer({"python3", "-u", STROVIK_SOURCE_DIR "/tests/rtmp/rtmp_peer.py", "127.0.0.1", scenario, argument})
{
    const std::string first = m_peer.ReadLine(kPeerPatienceMs);
    // "port 40123" is read from offset 5 and gives 40123. Another first line leaves m_port at 0,
    // and Running() then says false.
    if (first.compare(0, 5, "port ") == 0) {
        m_port = static_cast<unsigned short>(std::atoi(first.c_str() + 5));
    }
}

std::string RtmpScriptPeer::Url(const std::string& path) const
{
    return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

CJsonPtr RtmpScriptPeer::ReadEvent()
{
    // A line that is not JSON is dropped and the next one tried; an empty line means nothing is
    // waiting.
    for (std::string line = m_peer.ReadLine(0); !line.empty(); line = m_peer.ReadLine(0)) {
        CJsonPtr event(cJSON_Parse(line.c_str()), cJSON_Delete);
        if (event) {
            ++m_seen[JsonText(event.get(), "event")];
            return event;
        }
    }
    return CJsonPtr(nullptr, cJSON_Delete);
}

CJsonPtr RtmpScriptPeer::NextEvent(const std::string& name, int timeoutMs)
{
    CJsonPtr found(nullptr, cJSON_Delete);
    PumpMainUntil(
        [&] {
            // Stops at the first match and leaves later lines unread. With a, b, a waiting,
            // NextEvent("b") uses up the first two, and the next call returns the second a.
            for (CJsonPtr event = ReadEvent(); event; event = ReadEvent()) {
                if (name.empty() || JsonText(event.get(), "event") == name) {
                    found = std::move(event);
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
    return found;
}

bool RtmpScriptPeer::WaitSeen(const std::string& name, size_t count, int timeoutMs)
{
    return PumpMainUntil(
        [&] {
            // Drains and discards events, so a later NextEvent cannot return them. The count runs
            // from the peer's start: if one was seen before, a count of 2 waits for just one more.
            while (ReadEvent()) {
            }
            return m_seen[name] >= count;
        },
        std::chrono::milliseconds(timeoutMs));
}

NginxRtmpPeer::NginxRtmpPeer(const std::string& serverLines, const std::string& appLines,
                             const std::string& logLevel)
    : m_host(OwnLoopbackAddress())
{
    const std::string root = m_folder.Path();
    // Without daemon and master process, nginx stays the very process that m_peer started. The
    // caller's lines go in unchanged, so each directive must bring its own semicolon.
    const std::string config = "daemon off;\n"
                               "master_process off;\n"
                               "load_module " + std::string(kRtmpModule) + ";\n"
                               "pid " + root + "/nginx.pid;\n"
                               "error_log " + root + "/error.log " + logLevel + ";\n"
                               "events {}\n"
                               "rtmp {\n"
                               "    server {\n"
                               "        listen " + m_host + ":" + std::to_string(kRtmpPort) + ";\n" + serverLines +
                               "        application live {\n"
                               "            live on;\n" + appLines +
                               "        }\n"
                               "    }\n"
                               "}\n";
    WriteWholeFile(root + "/nginx.conf", config);
    // The -e option sends messages from before the config is read to the log that ErrorLog()
    // returns. m_peer is declared after m_folder and so is destroyed before it.
    m_peer.reset(new LoopbackPeer({kNginx, "-p", root, "-c", root + "/nginx.conf", "-e", root + "/error.log"},
                                  kRtmpPort, m_host));
}

std::string NginxRtmpPeer::Url(const std::string& stream) const
{
    return "rtmp://" + m_host + "/live/" + stream;
}

std::string NginxRtmpPeer::ErrorLog() const
{
    return ReadWholeFile(m_folder / "error.log");
}

std::string MakeAvFlv(const TempFolder& folder, int seconds)
{
    const std::string path = folder / "av.flv";
    // A folder holds one clip: a later call returns the existing file, whatever its seconds.
    if (!std::filesystem::exists(path)) {
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=1000:sample_rate=44100", "-t", std::to_string(seconds), "-c:v", "libx264", "-preset",
                "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-f", "flv", path});
    }
    return path;
}
