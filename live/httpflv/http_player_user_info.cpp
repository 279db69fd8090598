// The application's query for user information: answered from the cache
// that the roster and user messages fill, the rest asked of the server,
// whose answer arrives later as a "user.app.info" event.
#include "live/httpflv/http_player.h"

#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/live_cmd_request.h"
#include "live/live_user_xml.h"

namespace {

// Entries older than this are asked for again.
constexpr DWORD kUserInfoLifeMs = 30 * 60 * 1000;

bool IsOverdue(const CUserInfo& info, DWORD now)
{
    return info.updatetime + kUserInfoLifeMs < now;
}

}  // namespace

int CHttpPlayer::GetUserInfoById(LONGLONG* ids, DWORD count)
{
    const DWORD now = get_tick_count();
    std::vector<CUserInfo> found;
    std::vector<LONGLONG> missing;
    auto keep = [&](const CUserInfo& info) {
        RV_LOG_INFO_THIS("user in map index=" << info.userid << " userid=" << info.userid << " username="
                                              << info.username << " userrole=" << info.userrole);
        found.push_back(info);
    };
    if (!ids || count == 0) {
        RV_LOG_WARN_THIS("error parameters pllUserID=" << static_cast<const void*>(ids) << ",dwUserNum=" << count
                                                       << ",and callback all user.");
        for (auto entry = m_userInfos.begin(); entry != m_userInfos.end();) {
            if (IsOverdue(entry->second, now)) {
                RV_LOG_INFO_THIS("user in map index=" << entry->first << ", but it is overdue,and delete it.");
                entry = m_userInfos.erase(entry);
            } else {
                keep(entry->second);
                ++entry;
            }
        }
    } else {
        for (DWORD i = 0; i < count; ++i) {
            const auto entry = m_userInfos.find(ids[i]);
            if (entry == m_userInfos.end()) {
                RV_LOG_INFO_THIS("user not in map index=" << ids[i]);
                missing.push_back(ids[i]);
            } else if (IsOverdue(entry->second, now)) {
                RV_LOG_INFO_THIS("user in map index=" << ids[i] << ", but it is overdue!");
                missing.push_back(ids[i]);
                m_userInfos.erase(entry);
            } else {
                keep(entry->second);
            }
        }
    }
    if (m_pSink && !found.empty())
        m_pSink->OnGetUserInfoById(found.data(), static_cast<DWORD>(found.size()));
    if (missing.empty())
        return RV_OK;
    const std::string text =
        CLiveCmdRequest::Send(m_strConfID, m_strSessionID, CLiveUserXml::UserInfoQuery(missing));
    RV_LOG_INFO_THIS("m_ws_client=" << static_cast<const void*>(m_ws_client.Get()) << ",send buffer=" << text);
    if (!m_ws_client.Get())
        return RV_ERROR_FAILURE;
    return SendText(text);
}
