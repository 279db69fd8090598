// The user's operations in the session, carried as "send/" requests.
#include "live/httpflv/http_player.h"

#include "base/log_wrapper.h"

int CHttpPlayer::SwitchRate(RateValue /*rate*/)
{
    return RV_OK;
}

int CHttpPlayer::SetIdcId(const std::string& /*idcId*/)
{
    return RV_OK;
}

int CHttpPlayer::ChatToAll(const std::string&, const std::string&, const std::string&, const std::string&,
                           const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::Chat(const std::string&, const std::string&, const std::string&, DWORD, const std::string&,
                      const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::Question(const std::string&, const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::SameQuestion(const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::VoteSubmit(const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::HandleInvite(DWORD, BOOL)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::HandleRollCall(BOOL)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::HandUp(BOOL)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::DlFileShare(const std::string&, const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::GetUserInfoById(LONGLONG*, DWORD)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHttpPlayer::ChangeUserName(const std::string&)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

void CHttpPlayer::HandleEms(const std::string& /*data*/, const MorvexLibrary::TiXmlElement* /*element*/,
                            DWORD /*timestamp*/)
{
}
