// What the recorded-session player makes of a fault its reader says.
#include <memory>

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "playback/player/offline_play.h"

// Runs once the reader's turn is over: a reader that can play nothing more
// for the fault ends play right after saying it, which empties the name
// played. Holds the player's shared cell, so that it does nothing once the
// player is gone.
class COfflinePlay::CFaultMsg : public IMsg
{
public:
    CFaultMsg(std::shared_ptr<COfflinePlay*> player, int nStatus, bool bPlaying)
        : m_player(std::move(player)), m_nStatus(nStatus), m_bPlaying(bPlaying)
    {
    }
    int OnMsgHandled() override;

private:
    std::shared_ptr<COfflinePlay*> m_player;
    int m_nStatus;
    // The application had heard that the recording opened, and it played.
    bool m_bPlaying;
};

void COfflinePlay::OnStatus(int nStatus)
{
    RV_LOG_ERROR_THIS("the reader can't have a file of the recording, code=" << nStatus);
    // While the recording opens, the reader's failed OnInit says its fault.
    PostToMain(new CFaultMsg(m_self, nStatus, m_bCallBackOnInit && !m_strFileName.empty()));
}

int COfflinePlay::CFaultMsg::OnMsgHandled()
{
    COfflinePlay* player = *m_player;
    // A stop by the application forgot its sink.
    if (player && m_bPlaying && player->m_strFileName.empty() && player->m_pSink) {
        RV_LOG_ERROR("COfflinePlay, the session ended for the fault, code=" << m_nStatus);
        player->m_pSink->OnInit(m_nStatus, 0, 0, nullptr, 0, 1);
    }
    return 0;
}
