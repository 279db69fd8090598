// Who is in the session: the roster lists the server sends, the cache of
// user information they and the server's "user.app.info" replies fill, the
// application's questions about users, and the local user's rename.
#include "live/rtmp/rtmp_player.h"

#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"
#include "live/url_encoded.h"
#include "rtmp/amf/amf_string.h"
#include "rtmp/pdu/rtmp_invoke.h"

namespace {

using MorvexLibrary::TiXmlElement;

// A cached user is reported without asking the server for 30 minutes.
constexpr DWORD kUserInfoFreshMs = 1800000;

bool IsFresh(const CUserInfo& info, DWORD now)
{
    return static_cast<DWORD>(info.updatetime + kUserInfoFreshMs) >= now;
}

void LogUser(const void* self, const CUserInfo& info)
{
    RV_LOG_INFO("[this=" << self << "] user in map userid=" << info.userid << ", username=" << info.username
                         << ", userrole=" << info.userrole << ", updatetime=" << info.updatetime);
}

}  // namespace

void CRtmpPlayer::OnRoster(const std::string& strRoster)
{
    RV_LOG_INFO_THIS("strRoster=" << strRoster);
    MorvexLibrary::TiXmlDocument doc;
    const TiXmlElement* root = FirstSessionElement(doc, strRoster, "RosterInfoHistroy");
    const bool history = root != nullptr;
    if (!root)
        root = doc.FirstChildElement("RosterInfoNotify");
    if (!root) {
        RV_LOG_ERROR_THIS("parse xml failed " << strRoster);
        return;
    }
    for (const TiXmlElement* roster = root->FirstChildElement("roster"); roster;
         roster = roster->NextSiblingElement("roster")) {
        const std::string id = GetTiXmlAttr(roster, "id");
        const std::string name = GetTiXmlAttr(roster, "rostername");
        const std::string notifyType = GetTiXmlAttr(roster, "notifytype");
        const std::string role = GetTiXmlAttr(roster, "userRole");
        const std::string appInfo = GetTiXmlAttr(roster, "userappinfo");
        if (m_pSink)
            m_pSink->OnRoster(LiveXmlNumber(id), name, static_cast<DWORD>(LiveXmlNumber(notifyType)),
                              static_cast<DWORD>(LiveXmlNumber(GetTiXmlAttr(roster, "chatuserid"))),
                              static_cast<DWORD>(LiveXmlNumber(role)), appInfo, GetTiXmlAttr(roster, "groupid"),
                              GetTiXmlAttr(roster, "groupname"));
        if (history || notifyType == "0" || notifyType == "2") {
            CUserInfo info;
            info.userid = LiveXmlNumber(id);
            info.userrole = SessionNumber32(role);
            info.username = name;
            info.userappdata = appInfo;
            info.updatetime = get_tick_count();
            if (info.username.empty() && info.userappdata.empty() && info.userrole == 0) {
                RV_LOG_WARN_THIS("user.app.info not found userid=" << info.userid);
                continue;
            }
            m_userInfos[info.userid] = info;
            RV_LOG_INFO_THIS("user.app.info insert user info to map userid=" << info.userid);
        } else if (notifyType == "1") {
            m_userInfos.erase(LiveXmlNumber(id));
            RV_LOG_INFO_THIS("user.app.info delete user info frome map userid=" << id);
        } else {
            RV_LOG_WARN_THIS("user.app.info unknow notifytype:" << notifyType << ",and nothing todo.");
        }
    }
}

int CRtmpPlayer::GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum)
{
    const DWORD now = get_tick_count();
    std::vector<CUserInfo> found;
    if (!pllUserID || dwUserNum == 0) {
        RV_LOG_WARN_THIS("error parameters pllUserID=" << pllUserID << ",dwUserNum=" << dwUserNum
                                                       << ",and callback all user.");
        for (auto it = m_userInfos.begin(); it != m_userInfos.end();) {
            if (!IsFresh(it->second, now)) {
                RV_LOG_INFO_THIS("user in map index=" << it->first << ", but it is overdue,and delete it.");
                it = m_userInfos.erase(it);
                continue;
            }
            LogUser(this, it->second);
            found.push_back(it->second);
            ++it;
        }
        if (m_pSink && !found.empty())
            m_pSink->OnGetUserInfoById(found.data(), static_cast<DWORD>(found.size()));
        return RV_OK;
    }
    std::vector<LONGLONG> missing;
    for (DWORD i = 0; i < dwUserNum; ++i) {
        const LONGLONG id = pllUserID[i];
        const auto it = m_userInfos.find(id);
        if (it == m_userInfos.end()) {
            RV_LOG_INFO_THIS("user not in map index=" << id);
            missing.push_back(id);
        } else if (!IsFresh(it->second, now)) {
            RV_LOG_INFO_THIS("user in map index=" << id << ", but it is overdue!");
            missing.push_back(id);
            m_userInfos.erase(it);
        } else {
            LogUser(this, it->second);
            found.push_back(it->second);
        }
    }
    if (m_pSink && !found.empty())
        m_pSink->OnGetUserInfoById(found.data(), static_cast<DWORD>(found.size()));
    if (missing.empty())
        return RV_OK;
    std::string request = "<ems type=\"user.app.info\" usernum=\"" + std::to_string(missing.size()) + "\">";
    for (const LONGLONG id : missing)
        request += "<user globaluserid=\"" + std::to_string(static_cast<unsigned long long>(id)) + "\" />";
    request += "</ems>";
    RV_LOG_INFO_THIS("m_rtmp_client=" << m_rtmp_client.Get() << ",send buffer=" << request);
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    return SendEms("sendEms", 0, request, TRUE);
}

int CRtmpPlayer::ChangeUserName(const std::string& strName)
{
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    CAmfString name(strName, strName.size() > 0xFFFF);
    CRtmpInvoke invoke("rosterinfoSubmit", m_rtmp_client->GetInvokeID(), TRUE);
    invoke.SetParams(&name);
    const int rv = m_rtmp_client->SendInvoke(invoke);
    if (rv != RV_OK) {
        RV_LOG_ERROR_THIS("rtmp client send invoke failed");
        return rv;
    }
    m_strUserName = strName;
    m_strUserNameUrl = UrlEncoded(strName);
    m_strUserNameXml = XmlEscaped(strName);
    return RV_OK;
}
