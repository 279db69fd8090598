/*
 * Builds the request lines as plain strings, without sending them or keeping any state. Open is
 * the one with a length budget: it builds everything around the application data first, then gives
 * that data the bytes that remain. The other lines are simple concatenations in which the
 * conference id is escaped for a path and the XML is appended as it is.
 */
#include "live/live_cmd_request.h"

#include "base/log_wrapper.h"
#include "live/url_encoded.h"

namespace {

// The longest start of value whose form encoding fits in room bytes, ending
// on a character boundary, form-encoded.
std::string EncodedWithin(const std::string& value, size_t room)
{
    // Sizes are summed byte by byte, which relies on UrlEncoded treating each byte on its own.
    // With "aé" and room 5, "a" takes 1 and the first byte of "é" 3; the second would make 7, so
    // the loop stops at end 2. That byte is a continuation, so end steps back to 1 and only "a" is
    // sent.
    size_t used = 0;
    size_t end = 0;
    for (; end < value.size(); ++end) {
        const size_t size = UrlEncoded(value.substr(end, 1)).size();
        if (used + size > room)
            break;
        used += size;
    }
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
        --end;
    return UrlEncoded(value.substr(0, end));
}

}  // namespace

std::string CLiveCmdRequest::Open(const CLiveCmdOpenParams& params)
{
    std::string head = "open/" + UrlPathSafe(params.strConfId);
    head += "?servicetype=" + std::to_string(params.nServiceType);
    head += "&topsvr=" + UrlSafe(params.strTopSvr);
    // The cast prints the id as unsigned, so -1 would go out as 18446744073709551615.
    head += "&siteid=" + std::to_string(static_cast<unsigned long long>(params.llSiteId));
    head += "&userid=" + std::to_string(static_cast<unsigned long long>(params.llUserId));
    head += "&username=" + UrlEncoded(params.strUserName);
    head += "&userappdata=";
    std::string tail = params.bFailover ? "&failover=true" : "&failover=false";
    tail += "&jointype=" + std::to_string(params.nJoinType);
    if (params.bCdn)
        tail += "&cdn=true";
    const size_t fixed = head.size() + tail.size();
    // The sizes are unsigned: without the test a long head would wrap the difference to a huge
    // room. A fixed part of 1000 bytes leaves 23.
    const size_t room = fixed < kMaxRequestLength ? kMaxRequestLength - fixed : 0;
    const std::string appData = EncodedWithin(params.strUserAppData, room);
    const size_t whole = UrlEncoded(params.strUserAppData).size();
    // The data is a token: only its size may be told.
    if (appData.size() < whole)
        RV_LOG_WARN("user app data too long for the open request, sent " << appData.size() << " of " << whole
                                                                          << " bytes");
    return head + appData + tail;
}

std::string CLiveCmdRequest::Play(const std::string& confId, DWORD sessionId, DWORD tick)
{
    return "play/" + UrlPathSafe(confId) + "?sessionid=" + std::to_string(sessionId) + "&t=" + std::to_string(tick) +
           "&callback=?";
}

std::string CLiveCmdRequest::Send(const std::string& confId, DWORD sessionId, const std::string& xml)
{
    // The data goes last because the XML is not escaped: an "&" in it would blur where a following
    // parameter starts.
    return "send/" + UrlPathSafe(confId) + "?sessionid=" + std::to_string(sessionId) + "&data=" + xml;
}

std::string CLiveCmdRequest::Play(const std::string& confId, const std::string& sessionId)
{
    return "play/" + UrlPathSafe(confId) + "?sessionid=" + UrlSafe(sessionId);
}

std::string CLiveCmdRequest::Send(const std::string& confId, const std::string& sessionId, const std::string& xml)
{
    return "send/" + UrlPathSafe(confId) + "?sessionid=" + UrlSafe(sessionId) + "&data=" + xml;
}

std::string CLiveCmdRequest::UserStatusXml(DWORD userStatus)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><module name='ems'><focus userstatus='" +
           std::to_string(userStatus) + "' /></module>";
}

std::string CLiveCmdRequest::RollCallXml(DWORD userStatus)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><module name='ems'><rollcall userstatus='" +
           std::to_string(userStatus) + "' /></module>";
}
