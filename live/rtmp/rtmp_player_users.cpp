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

using MorvexLibrary::TiXmlElement;

// Handles two kinds of list with the same "roster" entries, told apart by the root element. An
// entry goes to the sink first and then into m_userInfos, which is filled even when no sink is
// set.
void CRtmpPlayer::OnRoster(const std::string& strRoster)
{
    RV_LOG_INFO_THIS("strRoster=" << strRoster);
    MorvexLibrary::TiXmlDocument doc;
    // The element name is matched literally, spelling included. The elements belong to doc, so doc
    // has to outlive the loop below.
    const TiXmlElement* root = FirstSessionElement(doc, strRoster, "RosterInfoHistroy");
    const bool history = root != nullptr;
    // Looks in the document already loaded above, so the text is not parsed a second time.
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
        // The history flag and the raw notifytype text go along, so the cache can tell a history
        // list from a notify.
        m_userInfos.OnRoster(history, notifyType, SessionUserInfo(LiveXmlNumber(id), name, role, appInfo));
    }
}

// Answers in two parts: users already cached reach the sink before this returns, the others are
// asked from the server. A null list or a zero count is logged but still passed to the lookup.
// With nothing missing the result is RV_OK even without a client.
int CRtmpPlayer::GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum)
{
    std::vector<CUserInfo> found;
    std::vector<LONGLONG> missing;
    if (!pllUserID || dwUserNum == 0)
        RV_LOG_WARN_THIS("error parameters pllUserID=" << pllUserID << ",dwUserNum=" << dwUserNum
                                                       << ",and callback all user.");
    m_userInfos.Lookup(pllUserID, dwUserNum, get_tick_count(), found, missing);
    if (m_pSink && !found.empty())
        m_pSink->OnGetUserInfoById(found.data(), static_cast<DWORD>(found.size()));
    if (missing.empty())
        return RV_OK;
    // If 7 and 9 were found and 8 is missing, the sink has had two entries and this request
    // carries usernum="1" and one user element, for 8. Ids are printed as unsigned here as well.
    std::string request = "<ems type=\"user.app.info\" usernum=\"" + std::to_string(missing.size()) + "\">";
    for (const LONGLONG id : missing)
        request += "<user globaluserid=\"" + std::to_string(static_cast<unsigned long long>(id)) + "\" />";
    request += "</ems>";
    RV_LOG_INFO_THIS("m_rtmp_client=" << m_rtmp_client.Get() << ",send buffer=" << request);
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    return SendEms("sendEms", 0, request, TRUE);
}

// The local name follows a successful send, not a confirmation from the server; a failed send
// leaves the old name in place.
int CRtmpPlayer::ChangeUserName(const std::string& strName)
{
    if (!m_rtmp_client)
        return RV_ERROR_FAILURE;
    // A plain AMF0 string has a 16-bit length, so the flag turns on above 65535 bytes: 65535 still
    // fits, 65536 does not. The size counts bytes, not characters.
    CAmfString name(strName, strName.size() > 0xFFFF);
    CRtmpInvoke invoke("rosterinfoSubmit", m_rtmp_client->GetInvokeID(), TRUE);
    invoke.SetParams(&name);
    const int rv = m_rtmp_client->SendInvoke(invoke);
    if (rv != RV_OK) {
        RV_LOG_ERROR_THIS("rtmp client send invoke failed");
        return rv;
    }
    // The plain, URL-encoded and XML-escaped forms must change together, or later uses would show
    // different names.
    m_strUserName = strName;
    m_strUserNameUrl = UrlEncoded(strName);
    m_strUserNameXml = XmlEscaped(strName);
    return RV_OK;
}
