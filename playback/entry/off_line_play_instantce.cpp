/*
 * Keeps the environment's settings and the objects made for the host: one downloader, one single
 * player, a set of multi-instance players, a set of live player facades and the current speaker.
 * Each create call reads the stored settings, so Init should come before it. Each destroy call
 * compares the handle with the stored pointers and ignores or refuses one it does not know,
 * without dereferencing it. Speakers are opened through the newest live facade, which owns them;
 * the registry keeps only a pointer. Nothing here is locked, so all calls must come from one
 * thread.
 */
#include "playback/entry/off_line_play_instantce.h"

#include <algorithm>

#include "base/log_wrapper.h"
#include "http/plain_http_address.h"
#include "live/live_player_wrapper.h"
#include "playback/download/record_download_imp.h"
#include "playback/entry/library_start.h"
#include "playback/index/vod_chat.h"
#include "playback/player/offline_play.h"

COffLinePlayInstantce* COffLinePlayInstantce::s_instance = nullptr;

namespace {

// Works on a copy, so the caller's string stays as it was, and logs only when the address was
// converted.
std::string RewrittenAlbAddress(const std::string& address)
{
    std::string rewritten = address;
    if (ConvertHttpsToHttp(rewritten))
        RV_LOG_WARN("convert https to http strAlbAddress_new=" << rewritten);
    return rewritten;
}

// The client API address also serves the chat history of recordings.
bool TakeClientApiAddress(const std::string& address, LONGLONG siteId, LONGLONG userId)
{
    std::string rewritten = address;
    if (ConvertHttpsToHttp(rewritten))
        RV_LOG_WARN("convert https to http strClientAPIURL_new=" << rewritten);
    // False becomes the withChat argument of the player or downloader being made. With an empty
    // address SetChatDownloadInfo is not called, so chat details given by an earlier call are not
    // replaced from here.
    if (rewritten.empty())
        return false;
    SetChatDownloadInfo(rewritten, siteId, userId);
    return true;
}

}  // namespace

// Starts the library before the first registry exists, so objects made through it find the network
// and speaker hooks installed. Later calls repeat StartLibrary, which installs the hooks only
// once, and return the same registry.
COffLinePlayInstantce* COffLinePlayInstantce::Make()
{
    StartLibrary();
    if (!s_instance)
        s_instance = new COffLinePlayInstantce();
    return s_instance;
}

void COffLinePlayInstantce::Clear()
{
    // s_instance still points to the registry while its destructor runs and is reset only
    // afterwards. A second Clear deletes null, which does nothing, and a later Make() starts with
    // a new registry that needs Init again.
    delete s_instance;
    s_instance = nullptr;
}

// Deletes at once, unlike DestroyPlayer, which lets a player end itself later. No object is
// deleted twice: a recorded-session player is either m_pPlayer or in m_setPlayers, and
// m_pLivePlayer is also in m_setLivePlayers, so only the set is walked. m_pPublisher is not
// deleted here because its facade owns it.
COffLinePlayInstantce::~COffLinePlayInstantce()
{
    delete m_pDownloadService;
    delete m_pPlayer;
    // Multi-instance players would otherwise run on with nobody to end them.
    for (COfflinePlay* player : m_setPlayers)
        delete player;
    // Facades made before the last one are not left running without a way
    // to destroy them: they die with the registry too.
    for (CLivePlayerWrapper* player : m_setLivePlayers)
        delete player;
}

int COffLinePlayInstantce::Init(BOOL bMobile, VideoRawType nVideoRawType, int nServiceType,
                                AudioSampleSizeType nAudioSampleSizeType, BOOL bDocBySWF, DWORD dwDeviceType)
{
    // Stores any nonzero BOOL as 1. New settings reach objects made from now on; existing ones are
    // not told.
    m_bMobile = bMobile ? 1 : 0;
    m_nVideoRawType = nVideoRawType;
    m_nServiceType = nServiceType;
    m_nAudioSampleSizeType = nAudioSampleSizeType;
    m_bDocBySWF = bDocBySWF ? 1 : 0;
    m_dwDeviceType = dwDeviceType;
    return 0;
}

// Values 0 to 3 are mono and 4 to 7 stereo, each half running through the same four rates. For
// example 5 gives 5 % 4 = 1, so 32000, and, not being below 4, two channels.
void COffLinePlayInstantce::GetAudioOutputInfo(long& channels, long& sampleRate) const
{
    static const long kRates[] = {16000, 32000, 44000, 48000};
    // Anything outside the table falls back to 16000 mono. The check also protects the lookup: -1
    // % 4 is -1 in C++, which would read before the array.
    if (m_nAudioSampleSizeType < 0 || m_nAudioSampleSizeType > 7) {
        sampleRate = 16000;
        channels = 1;
        return;
    }
    sampleRate = kRates[m_nAudioSampleSizeType % 4];
    channels = m_nAudioSampleSizeType < 4 ? 1 : 2;
}

IDownloadService* COffLinePlayInstantce::CreateDownload(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                                       const std::string& strAlbAddress,
                                                       const std::string& strClientAPIURL)
{
    RV_LOG_INFO("siteId=" << siteId << ",userId=" << userId << ",m_pDownloadService="
                          << static_cast<const void*>(m_pDownloadService));
    const std::string albAddress = RewrittenAlbAddress(strAlbAddress);
    const bool withChat = TakeClientApiAddress(strClientAPIURL, siteId, userId);
    // One downloader at a time: the existing one must go through DestroyDownload before another
    // can be made.
    if (m_pDownloadService)
        return nullptr;
    m_pDownloadService = new CRecordDownloadImp(albAddress, siteId, userId, userName, m_bMobile, m_nServiceType,
                                                m_bDocBySWF, withChat);
    return m_pDownloadService;
}

int COffLinePlayInstantce::DestroyDownload(IDownloadService* service)
{
    RV_LOG_INFO("service=" << static_cast<const void*>(service));
    // The null test is needed because m_pDownloadService is null when no downloader exists, and a
    // null handle would then count as a match.
    if (!service || service != m_pDownloadService) {
        RV_LOG_WARN("unknown download service handle, ignored");
        return RV_ERROR_FAILURE;
    }
    // Deleted during the call, so the host's handle is dead on return, and the cleared slot lets
    // CreateDownload succeed again.
    delete m_pDownloadService;
    m_pDownloadService = nullptr;
    return RV_OK;
}

IOfflinePlayer* COffLinePlayInstantce::CreatePlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                                    const std::string& strAlbAddress,
                                                    const std::string& strBaseCachePath,
                                                    const std::string& strClientAPIURL, const std::string& reportUrl,
                                                    bool supportMultiInst)
{
    RV_LOG_INFO("siteId=" << siteId << ",userId=" << userId << ",supportMultiInst=" << supportMultiInst
                          << ",m_pPlayer=" << static_cast<const void*>(m_pPlayer)
                          << ",m_setPlayers=" << m_setPlayers.size());
    const std::string albAddress = RewrittenAlbAddress(strAlbAddress);
    const bool withChat = TakeClientApiAddress(strClientAPIURL, siteId, userId);
    // Only single players are limited. While m_pPlayer is set, a call with supportMultiInst false
    // returns null, but one with true still makes another player.
    if (!supportMultiInst && m_pPlayer)
        return nullptr;
    auto* player = new COfflinePlay(albAddress, siteId, userId, userName, m_nVideoRawType, m_nAudioSampleSizeType,
                                    m_bMobile, strBaseCachePath, reportUrl, m_bDocBySWF, withChat, m_nServiceType,
                                    supportMultiInst);
    // The player goes to exactly one of the two places, which DestroyPlayer and the destructor
    // rely on.
    if (supportMultiInst)
        m_setPlayers.insert(player);
    else
        m_pPlayer = player;
    return player;
}

int COffLinePlayInstantce::DestroyPlayer(IOfflinePlayer* player)
{
    RV_LOG_INFO("player=" << static_cast<const void*>(player) << ",m_pPlayer=" << static_cast<const void*>(m_pPlayer));
    // Compares through the interface pointer, so the handle needs no downcast and an unknown one
    // is never dereferenced. The set holds no null, so a null handle passes on to the check below.
    auto known = std::find_if(m_setPlayers.begin(), m_setPlayers.end(),
                              [player](COfflinePlay* made) { return made == player; });
    if (known != m_setPlayers.end()) {
        // Copied first, because erase invalidates the iterator.
        COfflinePlay* multi = *known;
        // Removed before it is told to end, so the registry's destructor cannot delete a player
        // that is already ending itself.
        m_setPlayers.erase(known);
        multi->DestorySelfDelay();
        return RV_OK;
    }
    if (!player || player != m_pPlayer) {
        RV_LOG_WARN("unknown recorded-session player handle, ignored");
        return RV_ERROR_FAILURE;
    }
    m_pPlayer->DestorySelfDelay();
    // Frees the slot at once: a new single player can be made while the old one is still
    // finishing.
    m_pPlayer = nullptr;
    return RV_OK;
}

IRtmpPlayer* COffLinePlayInstantce::CreateRtmpPlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                                     const std::string& strAlbAddress, const std::string& strCacheDir,
                                                     const std::string& reportUrl, BOOL bDocByData)
{
    RV_LOG_INFO("siteId=" << siteId << ",userId=" << userId << ",m_setLivePlayers=" << m_setLivePlayers.size());
    auto* player = new CLivePlayerWrapper(siteId, userId, userName, RewrittenAlbAddress(strAlbAddress),
                                          m_nVideoRawType, m_nAudioSampleSizeType, m_bMobile, strCacheDir, reportUrl,
                                          bDocByData, m_bDocBySWF, m_dwDeviceType);
    m_setLivePlayers.insert(player);
    // The newest facade takes over as the one that opens speakers and hears network changes.
    // Earlier ones stay in the set and run until destroyed.
    m_pLivePlayer = player;
    return player;
}

void COffLinePlayInstantce::DestroyRtmpPlayer(IRtmpPlayer* player)
{
    RV_LOG_INFO("player=" << static_cast<const void*>(player) << ",m_pLivePlayer="
                          << static_cast<const void*>(m_pLivePlayer));
    auto known = std::find_if(m_setLivePlayers.begin(), m_setLivePlayers.end(),
                              [player](CLivePlayerWrapper* made) { return made == player; });
    if (known == m_setLivePlayers.end()) {
        RV_LOG_WARN("unknown live player handle, ignored");
        return;
    }
    CLivePlayerWrapper* facade = *known;
    m_setLivePlayers.erase(known);
    // No older facade takes its place. With two facades made, destroying the second leaves none
    // for speakers until CreateRtmpPlayer is called again, while destroying the first changes
    // nothing here.
    if (facade == m_pLivePlayer)
        m_pLivePlayer = nullptr;
    // Last, when neither the set nor m_pLivePlayer refers to the facade any more.
    delete facade;
}

IQzRtmpPublish* COffLinePlayInstantce::CreateSpeaker(IQzRtmpPublishSink* pSink, LONGLONG llSiteID,
                                                     LONGLONG llUserID, const std::string& strUserName,
                                                     const std::string& strAlbAddress, VideoRawType nSendType,
                                                     DWORD dwAVType, const std::string& strAudioType)
{
    RV_LOG_INFO("llSiteID=" << llSiteID << ",llUserID=" << llUserID << ",nSendType=" << nSendType
                            << ",dwAVType=" << dwAVType << ",strAudioType=" << strAudioType
                            << ",m_pPublisher=" << static_cast<const void*>(m_pPublisher));
    // Needs a live facade and no speaker still registered, so the order is CreateRtmpPlayer,
    // CreateSpeaker, then DestroySpeaker before the next speaker.
    if (m_pPublisher || !m_pLivePlayer)
        return nullptr;
    // If the facade returns null, m_pPublisher stays null and the host may try again.
    m_pPublisher = m_pLivePlayer->OpenSpeaker(pSink, llSiteID, llUserID, strUserName,
                                              RewrittenAlbAddress(strAlbAddress), nSendType, dwAVType, strAudioType);
    return m_pPublisher;
}

// Shares the speaker slot and the conditions of CreateSpeaker, but passes no site, user or album
// address to the facade.
IQzRtmpPublish* COffLinePlayInstantce::CreateSpeakerQuick(IQzRtmpPublishSink* pSink, VideoRawType nSendType,
                                                          DWORD dwAVType, const std::string& strAudioType)
{
    RV_LOG_INFO("nSendType=" << nSendType << ",dwAVType=" << dwAVType << ",strAudioType=" << strAudioType
                             << ",m_pPublisher=" << static_cast<const void*>(m_pPublisher));
    if (m_pPublisher || !m_pLivePlayer)
        return nullptr;
    m_pPublisher = m_pLivePlayer->OpenSpeakerQuick(pSink, nSendType, dwAVType, strAudioType);
    return m_pPublisher;
}

void COffLinePlayInstantce::DestroySpeaker(IQzRtmpPublish* publisher)
{
    RV_LOG_INFO("publisher=" << static_cast<const void*>(publisher) << ",m_pPublisher="
                             << static_cast<const void*>(m_pPublisher)
                             << ",m_pLivePlayer=" << static_cast<const void*>(m_pLivePlayer));
    // The null test keeps a null handle from matching an empty slot and closing a speaker that was
    // never opened.
    if (!publisher || publisher != m_pPublisher) {
        RV_LOG_WARN("unknown speaker handle, ignored");
        return;
    }
    // The facade owns the speaker; without the facade it is gone already.
    if (m_pLivePlayer)
        m_pLivePlayer->CloseSpeaker();
    // Cleared even when no facade is left; otherwise the stale pointer would make every later
    // create call return null.
    m_pPublisher = nullptr;
}

void COffLinePlayInstantce::NetChange()
{
    RV_LOG_INFO("m_pLivePlayer=" << static_cast<const void*>(m_pLivePlayer));
    // Does nothing without a current facade, also when older ones are still in the set.
    if (m_pLivePlayer)
        m_pLivePlayer->ClearIdcId();
}
