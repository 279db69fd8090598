// ems messages as the tests send them: the service double's "after_play"
// step that sends one to the RTMP player, and the declaration each starts with.
#pragma once

#include <string>

// The declaration every ems message starts with.
inline constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

inline std::string Ems(const std::string& xml, int sender = 0, int txid = 0)
{
    std::string escaped;
    for (char c : xml)
        escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return R"({"invoke": ["onEms", )" + std::to_string(txid) + ", " + std::to_string(sender) + R"(, {"bytes": ")" +
           escaped + R"("}]})";
}
