// The service double's "after_play" step that sends an ems message to the
// RTMP player.
#pragma once

#include <string>

inline std::string Ems(const std::string& xml, int sender = 0, int txid = 0)
{
    std::string escaped;
    for (char c : xml)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return R"({"invoke": ["onEms", )" + std::to_string(txid) + ", " + std::to_string(sender) + R"(, {"bytes": ")" +
           escaped + R"("}]})";
}
