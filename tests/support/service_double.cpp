/*
 * Runs a python server as a child process under a scenario file and turns the JSON lines it prints
 * into Event values. The constructor takes the first line for the two ports; afterwards Next and
 * Await read on from the same stream, so an event returned or passed over by one is gone for the
 * other. The free functions build pieces of scenario text.
 */
#include "tests/support/service_double.h"

#include <cstdio>
#include <memory>

#include "base/json.h"
#include "tests/support/child_process.h"
#include "tests/support/pump_main.h"

namespace {

// A number becomes integer text, so a port of 40001 gives "40001" for the constructor's stoi.
// valueint is limited to the range of int, which is too small for the microseconds that Parse
// reads from valuedouble.
std::string Member(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    if (cJSON_IsString(item))
        return item->valuestring;
    if (cJSON_IsNumber(item))
        return std::to_string(item->valueint);
    return std::string();
}

}  // namespace

std::string JsonQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Control characters (line ends of a file) as \u escapes.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string MetadataStep(const std::vector<std::string>& xmls, const std::string& more)
{
    std::string list;
    for (const std::string& xml : xmls)
        list += (list.empty() ? "" : ", ") + JsonQuoted(xml);
    // The extra members are appended as they are, hence their leading comma: one text a with ,"t":
    // 5 gives {"metadata": ["a"],"t": 5}.
    return R"({"metadata": [)" + list + "]" + more + "}";
}

std::string EmsModule(const std::string& inner)
{
    return "<module name='ems'>" + inner + "</module>";
}

ServiceDouble::ServiceDouble(const std::string& host, const std::string& scenario, unsigned short httpPort)
    : m_host(host)
{
    const std::string scenarioPath = m_folder / "scenario.json";
    WriteWholeFile(scenarioPath, scenario);
    m_peer = std::make_unique<LoopbackPeer>(
        std::vector<std::string>{"python3", STROVIK_SOURCE_DIR "/tests/peers/service_double.py", "--host", host,
                                 "--http-port", std::to_string(httpPort), "--scenario", scenarioPath});
    std::unique_ptr<cJSON, void (*)(cJSON*)> first(cJSON_Parse(m_peer->ReadLine().c_str()), cJSON_Delete);
    // Without a "listening" line both ports stay 0, which Running() reports as false.
    if (first && Member(first.get(), "event") == "listening") {
        m_wsPort = static_cast<unsigned short>(std::stoi(Member(first.get(), "ws_port")));
        m_httpPort = static_cast<unsigned short>(std::stoi(Member(first.get(), "http_port")));
    }
}

std::string ServiceDouble::AlbAddress() const
{
    return "http://" + m_host + ":" + std::to_string(m_httpPort) + "/";
}

bool ServiceDouble::Release(const std::string& path) const
{
    // Without -f, curl also counts an error status such as 404 as success; it gives up after 10
    // seconds.
    return RunProgram({"curl", "-s", "-o", "/dev/null", "--max-time", "10", AlbAddress() + path});
}

ServiceDouble::Event ServiceDouble::Parse(const std::string& text) const
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> line(cJSON_Parse(text.c_str()), cJSON_Delete);
    if (!line)
        return Event();
    const cJSON* at = cJSON_GetObjectItem(line.get(), "at");
    // The value is taken as microseconds since the steady clock's epoch, so 2500000 is 2.5
    // seconds; a missing one gives the epoch itself.
    const std::chrono::microseconds when(cJSON_IsNumber(at) ? static_cast<int64_t>(at->valuedouble) : 0);
    return Event{Member(line.get(), "event"), Member(line.get(), "kind"), Member(line.get(), "text"),
                 Member(line.get(), "range"), std::chrono::steady_clock::time_point(when)};
}

ServiceDouble::Event ServiceDouble::Next(int timeoutMs)
{
    return Parse(m_peer->ReadLine(timeoutMs));
}

ServiceDouble::Event ServiceDouble::Await(const std::string& what, int timeoutMs)
{
    Event found;
    PumpMainUntil(
        [&] {
            for (std::string line = m_peer->ReadLine(0); !line.empty(); line = m_peer->ReadLine(0)) {
                Event event = Parse(line);
                // The kind wins over the event name: a "receive" of kind "play" is found as
                // "play", not as "receive", while a "closed" without a kind is found by its name.
                // Lines after the match stay for the next call.
                if ((event.kind.empty() ? event.event : event.kind) == what) {
                    found = event;
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(timeoutMs));
    return found;
}
