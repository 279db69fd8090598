/*
 * Keeps one entry per user id and ages it by the tick stored in it. Roster notices and server
 * answers both end in Store, which turns away entries with a non-zero result, so Lookup finds
 * known users only. Expiry is lazy: a stale entry stays in the map until a Lookup meets it.
 */
#include "live/live_user_cache.h"

#include "base/log_wrapper.h"
#include "live/session_xml.h"
#include "live/tixml_attr.h"

namespace {

constexpr DWORD kUserInfoFreshMs = 30 * 60 * 1000;

// An entry stamped at tick 1000 is fresh up to and including tick 1801000.
bool IsFresh(const CUserInfo& info, DWORD now)
{
    return static_cast<DWORD>(info.updatetime + kUserInfoFreshMs) >= now;
}

}  // namespace

void CLiveUserCache::OnRoster(bool history, const std::string& notifyType, const CUserInfo& info)
{
    // History entries are stored whatever their notify type.
    if (history || notifyType == "0" || notifyType == "2") {
        Store(info);
    } else if (notifyType == "1") {
        m_users.erase(info.userid);
        RV_LOG_INFO_THIS("user.app.info delete user info frome map userid=" << info.userid);
    } else {
        RV_LOG_WARN_THIS("user.app.info unknow notifytype:" << notifyType << ",and nothing todo.");
    }
}

std::vector<CUserInfo> CLiveUserCache::OnUserAppInfo(const MorvexLibrary::TiXmlElement* ems)
{
    std::vector<CUserInfo> users;
    for (const MorvexLibrary::TiXmlElement* user = ems->FirstChildElement("user"); user;
         user = user->NextSiblingElement("user")) {
        users.push_back(SessionUserInfo(GetTiXmlNumber(user, "globaluserid"), GetTiXmlAttr(user, "username"),
                                        GetTiXmlAttr(user, "userRole"), GetTiXmlAttr(user, "userappinfo")));
        // Store skips users the server does not know, but the returned list keeps them so the
        // caller can report them.
        Store(users.back());
    }
    return users;
}

void CLiveUserCache::Lookup(const LONGLONG* ids, DWORD count, DWORD now, std::vector<CUserInfo>& found,
                            std::vector<LONGLONG>& missing)
{
    const auto keep = [&found, this](const CUserInfo& info) {
        RV_LOG_INFO_THIS("user in map userid=" << info.userid << ", username=" << info.username
                                               << ", userrole=" << info.userrole
                                               << ", updatetime=" << info.updatetime);
        found.push_back(info);
    };
    // Without ids, stale entries are erased but not reported as missing.
    if (!ids || count == 0) {
        for (auto entry = m_users.begin(); entry != m_users.end();) {
            if (IsFresh(entry->second, now)) {
                keep(entry->second);
                ++entry;
            } else {
                RV_LOG_INFO_THIS("user in map index=" << entry->first << ", but it is overdue,and delete it.");
                entry = m_users.erase(entry);
            }
        }
        return;
    }
    for (DWORD i = 0; i < count; ++i) {
        const auto entry = m_users.find(ids[i]);
        if (entry == m_users.end()) {
            RV_LOG_INFO_THIS("user not in map index=" << ids[i]);
            missing.push_back(ids[i]);
        } else if (!IsFresh(entry->second, now)) {
            RV_LOG_INFO_THIS("user in map index=" << ids[i] << ", but it is overdue!");
            missing.push_back(ids[i]);
            // A stale id listed twice goes to missing twice, the second time because its entry is
            // gone.
            m_users.erase(entry);
        } else {
            keep(entry->second);
        }
    }
}

void CLiveUserCache::Store(const CUserInfo& info)
{
    // Returning before the map is touched leaves an earlier good entry for the same id in place.
    if (info.result != 0) {
        RV_LOG_WARN_THIS("user.app.info not found userid=" << info.userid);
        return;
    }
    m_users[info.userid] = info;
    RV_LOG_INFO_THIS("user.app.info insert user info to map userid=" << info.userid);
}
