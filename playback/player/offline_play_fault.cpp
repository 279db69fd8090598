// What the recorded-session player makes of a fault its reader says.
#include "base/log_wrapper.h"
#include "playback/player/offline_play.h"

void COfflinePlay::OnStatus(int nStatus)
{
    RV_LOG_ERROR_THIS("the reader can't have a file of the recording, code=" << nStatus);
}

void COfflinePlay::OnStopForFault(int nStatus, DWORD dwTimeStamp)
{
    RV_LOG_ERROR_THIS("the session ended for the fault, code=" << nStatus);
    // The one callback of the application's sink that carries a code; an
    // application still waiting for the recording to open takes it as the
    // open's answer.
    if (m_pSink) {
        m_pSink->OnInit(nStatus, 0, 0, nullptr, 0, 1);
        m_bCallBackOnInit = TRUE;
    }
    OnStop(dwTimeStamp);
}
