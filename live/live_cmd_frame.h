// The server's frames on the command channel, one WebSocket text message
// each:
//
//   frame      = name "(" json-object ")"     ; "({" ... "})"
//   name       = "joinresult" | "metadata"
//   joinresult = {"result":n, "sessionid":n, "userid":n, "streamurl":s,
//                 "audioonlyurl":s, "lowvideourl":s}
//   metadata   = {"timestamp":n, "lasttimestamp":n, "vod":s,
//                 "data":[{"type":s,"content":xml}]}
//
// A member that is missing or of another type reads as its default;
// numbers are taken modulo 2^32 (so -1 is 0xFFFFFFFF). Stateless.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

struct CLiveJoinResult
{
    // 0 joined; anything else refuses.
    int nResult = -1;
    DWORD dwSessionId = 0;
    // The user's id within the session.
    DWORD dwUserId = 0;
    std::string strStreamUrl;
    std::string strAudioOnlyUrl;
    std::string strLowVideoUrl;
};

struct CLiveMetadata
{
    // Session time of every message of the frame; unset is 0xFFFFFFFF.
    DWORD dwTimestamp = 0xFFFFFFFF;
    // "true" on demand, "false" live, anything else says nothing.
    std::string strVod;
    // The poll position; bLastTimestamp says whether the frame had one.
    bool bLastTimestamp = false;
    int nLastTimestamp = -1;
    // One XML document each, in order; empty contents are left out.
    std::vector<std::string> contents;
};

class CLiveCmdFrame
{
public:
    enum Kind {
        KIND_UNKNOWN,
        KIND_JOIN_RESULT,
        KIND_METADATA,
        // A known name with fewer than four bytes after it.
        KIND_TOO_SHORT,
        // A known name not followed by "({" or not ended by "})".
        KIND_NOT_FRAMED,
    };

    // The frame's kind and, for the two known kinds, the JSON object
    // (from its "{" to its "}") in json.
    static Kind Split(const std::string& frame, std::string& json);
    // false when json is not a JSON object.
    static bool ParseJoinResult(const std::string& json, CLiveJoinResult& out);
    static bool ParseMetadata(const std::string& json, CLiveMetadata& out);
    // The frame as a log line may show it: bounded, and a join result
    // only by its length since it carries the session id.
    static std::string ForLog(const std::string& frame);
};
