// The recorded-session player's media path. Decoding, pacing and the
// data events come with the package path; until then a batch only moves
// the playback position.
#include "base/log_wrapper.h"
#include "playback/offline_play.h"

void COfflinePlay::OnPackage(const std::list<CFlvData>& listData)
{
    if (!listData.empty()) {
        m_dwCurTimeStamp = listData.back().m_dwTimeStamp;
    }
}

int COfflinePlay::Seek(DWORD /*dwTimeStamp*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int COfflinePlay::SpeedPlay(SpeedValue /*value*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int COfflinePlay::CloseVideo(BOOL /*bClose*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}
