#include "live/live_cmd_request.h"

#include <cstdio>

#include "live/url_encoded.h"

std::string CLiveCmdRequest::Open(const CLiveCmdOpenParams& params)
{
    std::string request = "open/" + UrlEncoded(params.strConfId);
    request += "?servicetype=" + std::to_string(params.nServiceType);
    request += "&topsvr=" + UrlEncoded(params.strTopSvr);
    request += "&siteid=" + std::to_string(static_cast<unsigned long long>(params.llSiteId));
    request += "&userid=" + std::to_string(static_cast<unsigned long long>(params.llUserId));
    request += "&username=" + UrlEncoded(params.strUserName);
    request += "&userappdata=" + UrlEncoded(params.strUserAppData);
    request += params.bFailover ? "&failover=true" : "&failover=false";
    request += "&jointype=" + std::to_string(params.nJoinType);
    if (params.bCdn)
        request += "&cdn=true";
    return Cut(std::move(request));
}

std::string CLiveCmdRequest::Play(const std::string& confId, DWORD sessionId, DWORD tick)
{
    return Cut("play/" + UrlEncoded(confId) + "?sessionid=" + std::to_string(sessionId) + "&t=" + std::to_string(tick) +
               "&callback=?");
}

std::string CLiveCmdRequest::Send(const std::string& confId, DWORD sessionId, const std::string& xml)
{
    return Cut(SendUncut(confId, sessionId, xml));
}

bool CLiveCmdRequest::SendFits(const std::string& confId, DWORD sessionId, const std::string& xml)
{
    return SendUncut(confId, sessionId, xml).size() <= kMaxRequestLength;
}

std::string CLiveCmdRequest::SendUncut(const std::string& confId, DWORD sessionId, const std::string& xml)
{
    return "send/" + UrlEncoded(confId) + "?sessionid=" + std::to_string(sessionId) + "&data=" + xml;
}

std::string CLiveCmdRequest::Play(const std::string& confId, const std::string& sessionId)
{
    return Cut("play/" + UrlEncoded(confId) + "?sessionid=" + UrlEncoded(sessionId));
}

std::string CLiveCmdRequest::Send(const std::string& confId, const std::string& sessionId, const std::string& xml)
{
    return Cut("send/" + UrlEncoded(confId) + "?sessionid=" + UrlEncoded(sessionId) + "&data=" + xml);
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

std::string CLiveCmdRequest::Cut(std::string request)
{
    if (request.size() <= kMaxRequestLength)
        return request;
    size_t end = kMaxRequestLength;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(request[end]) & 0xC0) == 0x80)
        --end;
    request.resize(end);
    return request;
}
