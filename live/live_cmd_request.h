// The request lines a live player sends on the command channel, each one
// WebSocket text message:
//
//   open    = "open/" conf "?servicetype=" u "&topsvr=" s "&siteid=" llu
//             "&userid=" llu "&username=" s "&userappdata=" s
//             "&failover=" ("true" | "false") "&jointype=" d ["&cdn=true"]
//   play    = "play/" conf "?sessionid=" u "&t=" tick "&callback=?"
//   send    = "send/" conf "?sessionid=" u "&data=" xml
//   flvplay = "play/" conf "?sessionid=" s         ; the HTTP-FLV dialect
//   flvsend = "send/" conf "?sessionid=" s "&data=" xml
//
// The conference and the ids go as the service stores them, with only what
// cannot stand in a URL escaped (url_encoded.h); the user's name and
// application data are form-encoded; the XML of a send goes as the caller
// gives it. No request is ever cut: the open line keeps within
// kMaxRequestLength bytes by shortening only the application data, on a
// character boundary.
#pragma once

#include <string>

#include "base/types.h"
#include "live/rtmp_player_sink.h"

// What the open request carries; the caller's raw values.
struct CLiveCmdOpenParams
{
    std::string strConfId;
    ServiceType nServiceType = 0;
    std::string strTopSvr;
    LONGLONG llSiteId = 0;
    LONGLONG llUserId = 0;
    std::string strUserName;
    std::string strUserAppData;
    BOOL bFailover = FALSE;
    // A CDN base URL is set: the server is told with "&cdn=true".
    BOOL bCdn = FALSE;
    // 6 a viewer of the HLS stream; the HTTP-FLV player sends its own.
    int nJoinType = 6;
};

class CLiveCmdRequest
{
public:
    static constexpr size_t kMaxRequestLength = 1023;
    // The HTTP-FLV chat's head: the request up to the user's text.
    static constexpr size_t kMaxChatHeadLength = 4095;
    static std::string Open(const CLiveCmdOpenParams& params);
    // tick: a millisecond tick that keeps caches from answering.
    static std::string Play(const std::string& confId, DWORD sessionId, DWORD tick);
    static std::string Send(const std::string& confId, DWORD sessionId, const std::string& xml);
    // The HTTP-FLV dialect: a session id of any text, and a play line
    // without the cache breaker.
    static std::string Play(const std::string& confId, const std::string& sessionId);
    static std::string Send(const std::string& confId, const std::string& sessionId, const std::string& xml);
    // The "ems" focus module that carries the user status word.
    static std::string UserStatusXml(DWORD userStatus);
    // The "ems" roll-call answer that carries the user status word.
    static std::string RollCallXml(DWORD userStatus);

};
