// The scripted HTTP peer (tests/http/http_script_peer.py) driven from a
// test: each listening port answers the requests it reads with its replies
// in order, and every request comes back here byte for byte.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

// One step of a reply: bytes to send ({port1}, {port2} name the peer's
// ports), a pause, a wait for the test's mark (HttpScriptPeer::Mark), or the
// end of the connection.
struct PeerStep
{
    static PeerStep Send(const std::string& text) { return {text, 0, std::string(), false}; }
    static PeerStep Pause(int ms) { return {std::string(), ms, std::string(), false}; }
    static PeerStep Await(const std::string& mark) { return {std::string(), 0, mark, false}; }
    static PeerStep Close() { return {std::string(), 0, std::string(), true}; }

    std::string send;
    int pauseMs;
    std::string await;
    bool close;
};
using PeerReply = std::vector<PeerStep>;

struct PeerPort
{
    std::vector<PeerReply> replies;
    std::string address = "127.0.0.1";
    unsigned short port = 0;
};

// A whole answer with a Content-Length.
inline PeerReply Answer(const std::string& statusLine, const std::string& fields, const std::string& body)
{
    return {PeerStep::Send(statusLine + "\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
                           "\r\n\r\n" + body)};
}

class HttpScriptPeer
{
public:
    explicit HttpScriptPeer(const std::vector<PeerPort>& ports)
    {
        WriteWholeFile(m_folder / "script.json", Script(ports));
        m_peer.reset(new LoopbackPeer(
            {"python3", "-u", STROVIK_SOURCE_DIR "/tests/http/http_script_peer.py", m_folder / "script.json"}));
        for (size_t i = 0; i < ports.size(); ++i) {
            const std::string line = m_peer->ReadLine();
            m_ports.push_back(line.rfind("port ", 0) == 0 ? static_cast<unsigned short>(std::atoi(&line[5])) : 0);
        }
    }

    bool Running() const { return !m_ports.empty() && m_ports.back() != 0; }
    unsigned short Port(size_t index = 0) const { return m_ports.at(index); }
    std::string Url(const std::string& path, size_t index = 0) const
    {
        return "http://127.0.0.1:" + std::to_string(Port(index)) + path;
    }

    // Lets replies waiting for the mark go on; callable from any thread.
    void Mark(const std::string& mark) const { WriteWholeFile(m_folder / ("mark " + mark), ""); }

    // The bytes of the next request any port read; empty after the time-out.
    // port, when given, gets the port that read it.
    std::string NextRequest(unsigned short* port = nullptr, int timeoutMs = 20000)
    {
        const std::string line = m_peer->ReadLine(timeoutMs);
        if (line.rfind("request ", 0) != 0) {
            return std::string();
        }
        char* json = nullptr;
        const unsigned long from = std::strtoul(line.c_str() + 8, &json, 10);
        if (port != nullptr) {
            *port = static_cast<unsigned short>(from);
        }
        cJSON* text = cJSON_Parse(json);
        std::string bytes = cJSON_IsString(text) ? text->valuestring : "";
        cJSON_Delete(text);
        return bytes;
    }

private:
    static std::string Script(const std::vector<PeerPort>& ports)
    {
        cJSON* script = cJSON_CreateObject();
        cJSON* list = cJSON_AddArrayToObject(script, "ports");
        for (const PeerPort& port : ports) {
            cJSON* entry = cJSON_CreateObject();
            cJSON_AddStringToObject(entry, "address", port.address.c_str());
            cJSON_AddNumberToObject(entry, "port", port.port);
            cJSON* replies = cJSON_AddArrayToObject(entry, "replies");
            for (const PeerReply& reply : port.replies) {
                cJSON* steps = cJSON_CreateArray();
                for (const PeerStep& step : reply) {
                    cJSON* item = cJSON_CreateObject();
                    if (!step.send.empty()) {
                        cJSON_AddStringToObject(item, "send", step.send.c_str());
                    }
                    if (step.pauseMs > 0) {
                        cJSON_AddNumberToObject(item, "pause", step.pauseMs);
                    }
                    if (!step.await.empty()) {
                        cJSON_AddStringToObject(item, "await", ("mark " + step.await).c_str());
                    }
                    if (step.close) {
                        cJSON_AddBoolToObject(item, "close", 1);
                    }
                    cJSON_AddItemToArray(steps, item);
                }
                cJSON_AddItemToArray(replies, steps);
            }
            cJSON_AddItemToArray(list, entry);
        }
        char* printed = cJSON_PrintUnformatted(script);
        std::string text(printed);
        cJSON_free(printed);
        cJSON_Delete(script);
        return text;
    }

    TempFolder m_folder;
    std::unique_ptr<LoopbackPeer> m_peer;
    std::vector<unsigned short> m_ports;
};
