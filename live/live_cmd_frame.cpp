/*
 * Turns the text frames of the command channel into structs in two steps: Split checks the
 * wrapping and cuts out the JSON object, then ParseJoinResult or ParseMetadata reads it through
 * helpers that put a fallback in place of a missing or mistyped member. A parser returns false
 * only when the text is no JSON object, and then leaves its output untouched. Nothing is kept
 * between calls, so the caller picks the parser from the kind that Split returned.
 */
#include "live/live_cmd_frame.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/json.h"

namespace {

const char kJoinResult[] = "joinresult";
const char kMetadata[] = "metadata";
constexpr size_t kMaxLoggedFrame = 256;

struct JsonDeleter
{
    void operator()(cJSON* json) const { cJSON_Delete(json); }
};
using JsonTree = std::unique_ptr<cJSON, JsonDeleter>;

JsonTree ParseObject(const std::string& json)
{
    JsonTree tree(cJSON_ParseWithLength(json.data(), json.size()));
    // An array or a bare number parses as JSON too, but has no named members to read.
    if (tree && !cJSON_IsObject(tree.get()))
        tree.reset();
    return tree;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The parser's double taken modulo 2^32, without the undefined behaviour of
// converting a negative or huge double straight to an unsigned integer.
DWORD NumberAsDword(double value)
{
    // NaN fails both comparisons below, so it needs its own test before the cast.
    if (std::isnan(value))
        return 0;
    // Just under 2^63 (about 9.223e18), so the cast to int64_t stays in range; 4294967297 passes
    // and wraps to 1.
    constexpr double kLimit = 9.2e18;
    if (value >= kLimit || value <= -kLimit)
        return 0;
    return static_cast<DWORD>(static_cast<int64_t>(value));
}

DWORD DwordMember(const cJSON* object, const char* name, DWORD fallback)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsNumber(item) ? NumberAsDword(item->valuedouble) : fallback;
}

std::string StringMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : std::string();
}

}  // namespace

CLiveCmdFrame::Kind CLiveCmdFrame::Split(const std::string& frame, std::string& json)
{
    size_t nameLength = 0;
    Kind kind = KIND_UNKNOWN;
    if (StartsWith(frame, kJoinResult)) {
        nameLength = strlen(kJoinResult);
        kind = KIND_JOIN_RESULT;
    } else if (StartsWith(frame, kMetadata)) {
        nameLength = strlen(kMetadata);
        kind = KIND_METADATA;
    } else {
        return KIND_UNKNOWN;
    }
    if (frame.size() < nameLength + 4)
        return KIND_TOO_SHORT;
    if (frame.compare(nameLength, 2, "({") != 0 || frame.compare(frame.size() - 2, 2, "})") != 0)
        return KIND_NOT_FRAMED;
    // For "metadata({})", 12 bytes with a name of 8, this takes 2 bytes from offset 9: "{}".
    json = frame.substr(nameLength + 1, frame.size() - nameLength - 2);
    return kind;
}

bool CLiveCmdFrame::ParseJoinResult(const std::string& json, CLiveJoinResult& out)
{
    JsonTree tree = ParseObject(json);
    if (!tree)
        return false;
    // The fallback survives the trip through DWORD: 0xFFFFFFFF cast back is -1, so an answer
    // without a result reads as a refusal.
    out.nResult = static_cast<int>(DwordMember(tree.get(), "result", static_cast<DWORD>(-1)));
    out.dwSessionId = DwordMember(tree.get(), "sessionid", 0);
    out.dwUserId = DwordMember(tree.get(), "userid", 0);
    out.strStreamUrl = StringMember(tree.get(), "streamurl");
    out.strAudioOnlyUrl = StringMember(tree.get(), "audioonlyurl");
    out.strLowVideoUrl = StringMember(tree.get(), "lowvideourl");
    return true;
}

bool CLiveCmdFrame::ParseMetadata(const std::string& json, CLiveMetadata& out)
{
    JsonTree tree = ParseObject(json);
    if (!tree)
        return false;
    out.dwTimestamp = DwordMember(tree.get(), "timestamp", 0xFFFFFFFF);
    out.strVod = StringMember(tree.get(), "vod");
    const cJSON* last = cJSON_GetObjectItem(tree.get(), "lasttimestamp");
    out.bLastTimestamp = cJSON_IsNumber(last);
    // Without the member nLastTimestamp keeps its earlier value; bLastTimestamp has to be read
    // first.
    if (out.bLastTimestamp)
        out.nLastTimestamp = static_cast<int>(NumberAsDword(last->valuedouble));
    out.contents.clear();
    const cJSON* data = cJSON_GetObjectItem(tree.get(), "data");
    if (!cJSON_IsArray(data))
        return true;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, data) {
        std::string content = StringMember(element, "content");
        if (!content.empty())
            out.contents.push_back(std::move(content));
    }
    return true;
}

std::string CLiveCmdFrame::ForLog(const std::string& frame)
{
    // Only the name is tested, so a badly framed join result is kept out of the log as well.
    if (StartsWith(frame, kJoinResult))
        return std::string(kJoinResult) + "(" + std::to_string(frame.size()) + " bytes)";
    if (frame.size() <= kMaxLoggedFrame)
        return frame;
    return frame.substr(0, kMaxLoggedFrame) + "...";
}
