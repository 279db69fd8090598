// The load balancer's answer to "albcmd/ping?": the first top-level
// PingResult element of an XML body, read by the facade and by a player that
// asks on its own.
//   <PingResult result="succeeded" reason=".." idcid=".." connectsvr="host[:port]"
//               topsvr=".." forcehttp="true" cdn1=".." cdn2=".."/>
#pragma once

#include <string>

#include "live/rtmp_player_sink.h"

struct PingResult
{
    std::string result;
    std::string reason;
    std::string idcid;
    std::string connectsvr;
    std::string topsvr;
    std::string forcehttp;
    std::string cdn1;
    std::string cdn2;

    bool Succeeded() const { return result == "succeeded"; }
    bool ForceHttp() const { return forcehttp == "true"; }
    // The join result a refusal stands for: 11 for reasons 3 and 6, 12 for
    // 5, 8 for any other (a reason without leading digits reads as 0).
    RET_CODE RefusalCode() const;
};

// False when the body holds no top-level PingResult element (or no XML).
bool ParsePingResult(const std::string& body, PingResult& out);
