// The facade's double-teacher session: a main and a sub conference joined
// with a group, of which the player reports the current one.
#include "live/live_player_wrapper.h"

#include "base/log_wrapper.h"
#include "live/url_encoded.h"

// Keeps both conference pairs of a double-teacher session and copies the selected one into the
// current pair, which the quick speaker also joins. Joining stores the status and both pairs,
// selects one, and only then hands over to StartJoin. A later switch brings just a new status and
// selects again from the stored pairs.
int CLivePlayerWrapper::DTJoin(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& mainConfId,
                               const std::string& mainConfName, const std::string& subConfId,
                               const std::string& subConfName, const DoubleTeacherStatus& status,
                               const std::string& groupId, const std::string& groupName,
                               const std::string& userAppData, BOOL UseHttp, RateValue rate, BOOL ForceFlv)
{
    RV_LOG_INFO_THIS("ServiceType=" << serviceType << " MainConfID=" << mainConfId << " SubConfID=" << subConfId
                                    << " doubleteacherstatus=" << status.dwStatus << " groupid=" << groupId
                                    << " groupname=" << groupName << " rate=" << rate);
    // Refused before any member changes, so a session already held keeps its pairs.
    if (!sink)
        return RV_ERROR_FAILURE;
    m_doubleTeacherStatus = status;
    m_strSubConfNameEnc = UrlEncoded(subConfName);
    m_strMainConfNameEnc = UrlEncoded(mainConfName);
    m_strSubConfID = subConfId;
    m_strMainConfID = mainConfId;
    m_bDoubleTeacher = TRUE;
    m_strGroupID = groupId;
    m_strGroupName = groupName;
    MakeConferenceCurrent();
    StartJoin(sink, serviceType, userAppData, UseHttp, rate, ForceFlv);
    return RV_OK;
}

void CLivePlayerWrapper::MakeConferenceCurrent()
{
    // Any status but 1 selects the sub pair: 0 and 2 both give m_strSubConfID. The names were
    // encoded in DTJoin and must not be encoded again here.
    const bool main = m_doubleTeacherStatus.dwStatus == 1;
    m_strConfID = main ? m_strMainConfID : m_strSubConfID;
    m_strConfNameEnc = main ? m_strMainConfNameEnc : m_strSubConfNameEnc;
}

void CLivePlayerWrapper::DTSwitchConference(DoubleTeacherStatus status)
{
    RV_LOG_INFO_THIS("doubleteacherstatus=" << status.dwStatus);
    m_doubleTeacherStatus = status;
    MakeConferenceCurrent();
    // The player moves its own session; the new pair serves the next ping.
    OnLiveDemand(FALSE);
}
