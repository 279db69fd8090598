/*
 * Keeps the one process-wide registry that creates, owns and destroys the recording download
 * service and the live players. Make starts the library and returns the registry, Init stores the
 * settings that the Create calls later pass to new objects, and Clear destroys the registry with
 * everything it still owns. At most one download service exists at a time, while players may be
 * many; the latest one made is also kept as the current player, which network changes are passed
 * to. Handles given back for destruction are checked against what the registry holds before
 * anything is deleted.
 */
#include "playback/off_line_play_instantce.h"

#include <algorithm>

#include "base/log_wrapper.h"
#include "live/live_player_wrapper.h"
#include "playback/library_start.h"
#include "playback/record_download_imp.h"
#include "playback/service_address.h"
#include "playback/vod_chat.h"

COffLinePlayInstantce* COffLinePlayInstantce::s_instance = nullptr;

namespace {

std::string RewrittenAlbAddress(const std::string& address)
{
    // Works on a copy because ConvertHttpsToHttp changes its argument in place, and the caller's
    // address is const.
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
    // An empty address means no chat history: the chat settings stay as they were, and the false
    // result reaches the download service as withChat.
    if (rewritten.empty())
        return false;
    SetChatDownloadInfo(rewritten, siteId, userId);
    return true;
}

}  // namespace

COffLinePlayInstantce* COffLinePlayInstantce::Make()
{
    // Runs on every call, not only on the one that creates the instance.
    StartLibrary();
    if (!s_instance)
        s_instance = new COffLinePlayInstantce();
    return s_instance;
}

// Pointers obtained from Make, and the service and players still registered, are invalid after
// this. Calling it with no instance is harmless, as deleting null does nothing. A later Make
// builds a new registry, which needs its own Init.
void COffLinePlayInstantce::Clear()
{
    delete s_instance;
    s_instance = nullptr;
}

COffLinePlayInstantce::~COffLinePlayInstantce()
{
    delete m_pDownloadService;
    // Facades made before the last one are not left running without a way
    // to destroy them: they die with the registry too.
    for (CLivePlayerWrapper* player : m_setLivePlayers)
        delete player;
}

// Only stores the settings and always returns 0. CreateDownload and CreateRtmpPlayer read them
// when they build an object, so Init has to come before them.
int COffLinePlayInstantce::Init(BOOL bMobile, VideoRawType nVideoRawType, int nServiceType,
                                AudioSampleSizeType nAudioSampleSizeType, BOOL bDocBySWF, DWORD dwDeviceType)
{
    // Any nonzero BOOL is stored as 1.
    m_bMobile = bMobile ? 1 : 0;
    m_nVideoRawType = nVideoRawType;
    m_nServiceType = nServiceType;
    m_nAudioSampleSizeType = nAudioSampleSizeType;
    m_bDocBySWF = bDocBySWF ? 1 : 0;
    m_dwDeviceType = dwDeviceType;
    return 0;
}

// Values 0 to 3 are mono and 4 to 7 stereo, each group running through the four rates in order.
// Value 5 gives 5 % 4 = 1, so 32000 with two channels. Anything outside 0 to 7 falls back to 16000
// mono, the same as value 0.
void COffLinePlayInstantce::GetAudioOutputInfo(long& channels, long& sampleRate) const
{
    static const long kRates[] = {16000, 32000, 44000, 48000};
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
    // One service at a time: a further call gets null until DestroyDownload has released the
    // first.
    if (m_pDownloadService)
        return nullptr;
    m_pDownloadService = new CRecordDownloadImp(albAddress, siteId, userId, userName, m_bMobile, m_nServiceType,
                                                m_bDocBySWF, withChat);
    return m_pDownloadService;
}

int COffLinePlayInstantce::DestroyDownload(IDownloadService* service)
{
    RV_LOG_INFO("service=" << static_cast<const void*>(service));
    // The handle is only compared, not dereferenced, so null or an already destroyed service is
    // refused with RV_ERROR_FAILURE.
    if (!service || service != m_pDownloadService) {
        RV_LOG_WARN("unknown download service handle, ignored");
        return RV_ERROR_FAILURE;
    }
    delete m_pDownloadService;
    // Must be reset, or CreateDownload would go on refusing and the destructor would delete the
    // service a second time.
    m_pDownloadService = nullptr;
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
    // The set is what owns the player; DestroyRtmpPlayer accepts only pointers found in it, and
    // the destructor deletes those left.
    m_setLivePlayers.insert(player);
    // The newest player becomes the current one. Earlier players stay alive but no longer receive
    // NetChange.
    m_pLivePlayer = player;
    return player;
}

void COffLinePlayInstantce::DestroyRtmpPlayer(IRtmpPlayer* player)
{
    RV_LOG_INFO("player=" << static_cast<const void*>(player) << ",m_pLivePlayer="
                          << static_cast<const void*>(m_pLivePlayer));
    // Each stored player is converted to the interface type for the comparison, so an unknown
    // handle never has to be cast down or dereferenced.
    auto known = std::find_if(m_setLivePlayers.begin(), m_setLivePlayers.end(),
                              [player](CLivePlayerWrapper* made) { return made == player; });
    if (known == m_setLivePlayers.end()) {
        RV_LOG_WARN("unknown live player handle, ignored");
        return;
    }
    // The pointer is copied out first because the erase invalidates the iterator.
    CLivePlayerWrapper* facade = *known;
    m_setLivePlayers.erase(known);
    // Destroying an older player leaves the current one in place. Destroying the current one
    // leaves none, even if older players remain, until CreateRtmpPlayer is called again.
    if (facade == m_pLivePlayer)
        m_pLivePlayer = nullptr;
    delete facade;
}

IQzRtmpPublish* COffLinePlayInstantce::CreateSpeaker(IQzRtmpPublishSink* /*pSink*/, LONGLONG llSiteID,
                                                     LONGLONG llUserID, const std::string& /*strUserName*/,
                                                     const std::string& /*strAlbAddress*/, VideoRawType nSendType,
                                                     DWORD dwAVType, const std::string& strAudioType)
{
    RV_LOG_INFO("llSiteID=" << llSiteID << ",llUserID=" << llUserID << ",nSendType=" << nSendType
                            << ",dwAVType=" << dwAVType << ",strAudioType=" << strAudioType);
    return OpenSpeakerOnFacade();
}

IQzRtmpPublish* COffLinePlayInstantce::CreateSpeakerQuick(IQzRtmpPublishSink* /*pSink*/, VideoRawType nSendType,
                                                          DWORD dwAVType, const std::string& strAudioType)
{
    RV_LOG_INFO("nSendType=" << nSendType << ",dwAVType=" << dwAVType << ",strAudioType=" << strAudioType);
    return OpenSpeakerOnFacade();
}

IQzRtmpPublish* COffLinePlayInstantce::OpenSpeakerOnFacade()
{
    if (!m_pLivePlayer)
        return nullptr;
    // The facade does not manage a speaker publisher yet, so none is opened.
    RV_LOG_WARN("the live player facade opens no speaker");
    return nullptr;
}

// There is nothing to release, as OpenSpeakerOnFacade returns null in each case.
void COffLinePlayInstantce::DestroySpeaker()
{
    RV_LOG_INFO("m_pLivePlayer=" << static_cast<const void*>(m_pLivePlayer));
}

void COffLinePlayInstantce::NetChange()
{
    RV_LOG_INFO("m_pLivePlayer=" << static_cast<const void*>(m_pLivePlayer));
    // Only the current player is told of the change; with none the call is just logged.
    if (m_pLivePlayer)
        m_pLivePlayer->ClearIdcId();
}
