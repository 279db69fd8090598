#include "tests/support/service_double.h"

#include <memory>

#include "base/json.h"

namespace {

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

ServiceDouble::ServiceDouble(const std::string& host, const std::string& scenario)
{
    const std::string scenarioPath = m_folder / "scenario.json";
    WriteWholeFile(scenarioPath, scenario);
    m_peer = std::make_unique<LoopbackPeer>(std::vector<std::string>{
        "python3", STROVIK_SOURCE_DIR "/tests/peers/service_double.py", "--host", host, "--scenario", scenarioPath});
    std::unique_ptr<cJSON, void (*)(cJSON*)> first(cJSON_Parse(m_peer->ReadLine().c_str()), cJSON_Delete);
    if (first && Member(first.get(), "event") == "listening") {
        m_wsPort = static_cast<unsigned short>(std::stoi(Member(first.get(), "ws_port")));
        m_httpPort = static_cast<unsigned short>(std::stoi(Member(first.get(), "http_port")));
    }
}

ServiceDouble::Event ServiceDouble::Next(int timeoutMs)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> line(cJSON_Parse(m_peer->ReadLine(timeoutMs).c_str()), cJSON_Delete);
    if (!line)
        return Event();
    return Event{Member(line.get(), "event"), Member(line.get(), "kind"), Member(line.get(), "text")};
}
