// The servers of the session tests, on loopback: the scripted python RTMP
// server (tests/rtmp/rtmp_peer.py) and nginx with its RTMP module, plus the
// ffmpeg-made FLV they stream. A test starts what it needs; each one stops
// with its object.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/json.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

using CJsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// How long a test waits for what a peer or one of its programs does: long,
// since programs start slowly on a loaded machine.
constexpr int kPeerPatienceMs = 60000;

// A member of a JSON object ("" or 0 when missing or of another kind).
std::string JsonText(const cJSON* object, const char* name);
double JsonNumber(const cJSON* object, const char* name);
bool JsonTrue(const cJSON* object, const char* name);

// Eight lower-case hex digits: the form of the client's authentication nonces.
bool IsClientNonce(const std::string& text);

class RtmpScriptPeer
{
public:
    RtmpScriptPeer(const std::string& scenario, const std::string& argument = std::string());

    bool Running() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }
    // "rtmp://127.0.0.1:port/" followed by path.
    std::string Url(const std::string& path) const;
    // The next event of that name (any name for ""), pumping the main thread
    // while waiting; earlier events of other names are passed over. Null on
    // time-out.
    CJsonPtr NextEvent(const std::string& name, int timeoutMs = kPeerPatienceMs);
    // Pumps the main thread until count events of that name came in all,
    // those NextEvent passed over or returned included.
    bool WaitSeen(const std::string& name, size_t count, int timeoutMs = kPeerPatienceMs);

private:
    // The next event line, counted; null when none is there yet.
    CJsonPtr ReadEvent();

    LoopbackPeer m_peer;
    unsigned short m_port = 0;
    std::map<std::string, size_t> m_seen;
};

class NginxRtmpPeer
{
public:
    // Application "live" on this process's own loopback address, port 1935;
    // serverLines go into the server block (ping settings), appLines into
    // the application's; the error log at logLevel.
    explicit NginxRtmpPeer(const std::string& serverLines = std::string(),
                           const std::string& appLines = std::string(), const std::string& logLevel = "info");

    bool Running() const { return m_peer && m_peer->Running(); }
    const std::string& Host() const { return m_host; }
    // "rtmp://host/live/" followed by stream; RTMP's default port.
    std::string Url(const std::string& stream) const;
    std::string ErrorLog() const;

private:
    TempFolder m_folder;
    std::string m_host;
    std::unique_ptr<LoopbackPeer> m_peer;
};

// seconds of 320x240 H.264 (4:2:0, 25 fps, a key frame a second) and AAC
// (a 1000 Hz tone) in an FLV.
std::string MakeAvFlv(const TempFolder& folder, int seconds);
