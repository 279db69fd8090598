// The facade's speaker: which kinds the local user publishes, as the
// session's invitations open and close them.
#include "live/live_player_wrapper.h"

#include "base/log_wrapper.h"

namespace {

enum PublishKinds : DWORD { kPublishNone = 0, kPublishAudio = 1, kPublishVideo = 2, kPublishBoth = 3 };

// Kinds after an invitation opened or closed one of them; nothing is
// opened from none.
DWORD ChangedPublishKinds(DWORD kinds, BOOL bAudio, BOOL bClose)
{
    switch (kinds) {
    case kPublishAudio:
        if (bAudio && bClose)
            return kPublishNone;
        if (!bAudio && !bClose)
            return kPublishBoth;
        return kinds;
    case kPublishVideo:
        if (!bAudio && bClose)
            return kPublishNone;
        if (bAudio && !bClose)
            return kPublishBoth;
        return kinds;
    case kPublishBoth:
        if (bClose)
            return bAudio ? kPublishVideo : kPublishAudio;
        return kinds;
    default:
        return kinds;
    }
}

}  // namespace

void CLivePlayerWrapper::OnChangePublishStatus(BOOL bAudio, BOOL bClose)
{
    RV_LOG_INFO_THIS("before m_dwPublishAVType=" << m_dwPublishAVType << ", bAudio=" << bAudio
                                                 << ", bClose=" << bClose);
    m_dwPublishAVType = ChangedPublishKinds(m_dwPublishAVType, bAudio, bClose);
    RV_LOG_INFO_THIS("after m_dwPublishAVType=" << m_dwPublishAVType);
}
