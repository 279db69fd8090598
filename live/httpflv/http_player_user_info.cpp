// The application's query for user information: answered from the cache
// that the roster and user messages fill, the rest asked of the server,
// whose answer arrives later as a "user.app.info" event.
#include "live/httpflv/http_player.h"

#include <vector>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/live_cmd_request.h"
#include "live/live_user_xml.h"

int CHttpPlayer::GetUserInfoById(LONGLONG* ids, DWORD count)
{
    std::vector<CUserInfo> found;
    std::vector<LONGLONG> missing;
    if (!ids || count == 0)
        RV_LOG_WARN_THIS("error parameters pllUserID=" << static_cast<const void*>(ids) << ",dwUserNum=" << count
                                                       << ",and callback all user.");
    m_userInfos.Lookup(ids, count, get_tick_count(), found, missing);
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
