/*
 * Hands the host's plain function calls to the one registry object, which makes and ends players,
 * speakers and the downloader. Calls that may come first go through Make(), which starts the
 * library and creates the registry if there is none. CreateDownloadService and the destroy calls
 * for objects only look for an existing registry and answer with null, an error code or nothing
 * when it is absent. The heartbeat bypasses the registry and drives the main thread directly. The
 * word filter is a separate object kept here, so clearing the environment leaves it in place.
 */
#include "playback/entry/entry_functions.h"

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "http/http_log_text.h"
#include "live/key_text.h"
#include "net/dns_manager.h"
#include "playback/entry/library_start.h"
#include "playback/entry/off_line_play_instantce.h"

namespace {

// The gap runs from the end of one beat to the start of the next, the spend over the beat itself.
// Both count in the units of get_tick_count, and a value equal to its limit is not reported.
constexpr DWORD kHeartBeatGapWarning = 100;
constexpr DWORD kHeartBeatSpendWarning = 500;
constexpr long long kHeartBeatPrintPeriod = 30000;

// Null until CreateSensiviteTextFilter and again after DestroySensiviteTextFilter; FilterText
// tells the two states apart by this pointer alone.
SensiviteTextFilter::CKeyText* s_word_filter = nullptr;

// Entry functions that need a registry but do not make one.
COffLinePlayInstantce* ExistingRegistry()
{
    if (!COffLinePlayInstantce::s_instance)
        RV_ASSERT_FAILED("COffLinePlayInstantce::s_instance");
    // Still returned after the assertion macro, so it can be null and each caller tests it before
    // use.
    return COffLinePlayInstantce::s_instance;
}

}  // namespace

// Calling it again keeps the registry and the objects it made and overwrites the settings, which
// the registry passes on when it makes an object. Without this call the other entry functions can
// still create the registry, but it then holds its initial settings.
void InitOfflinePlayEnv(BOOL bMobile, VideoRawType nVideoRawType, int nServiceType,
                        AudioSampleSizeType nAudioSampleSizeType, BOOL bDocBySWF, DWORD dwDeviceType)
{
    COffLinePlayInstantce* registry = COffLinePlayInstantce::Make();
    RV_LOG_INFO("BUILD TIME=" << __DATE__ << " " << __TIME__ << ",bMobile=" << bMobile
                              << ",nServiceType=" << nServiceType << ",VideoRawType=" << nVideoRawType
                              << ",AudioSampleSizeType=" << nAudioSampleSizeType << ",bDocBySWF=" << bDocBySWF
                              << ",dwDeviceType=" << dwDeviceType);
    registry->Init(bMobile, nVideoRawType, nServiceType, nAudioSampleSizeType, bDocBySWF, dwDeviceType);
}

// Deletes the registry together with the objects it still holds, so handles from it must not be
// used afterwards. A destroy call made after this finds no registry and returns
// RV_ERROR_INVALID_STATE or does nothing.
void ClearOfflinePlayEnv()
{
    RV_LOG_INFO("ClearOfflinePlayEnv s_instance=" << static_cast<const void*>(COffLinePlayInstantce::s_instance));
    COffLinePlayInstantce::Clear();
}

void GetAudioOutputInfo(long& sampleRate, long& channels)
{
    // The registry takes channels first and this function takes the rate first. Both are long&, so
    // the compiler would accept them swapped.
    COffLinePlayInstantce::Make()->GetAudioOutputInfo(channels, sampleRate);
}

void OPHeartBeat()
{
    CThreadManager* threads = StartLibrary();
    // Set on the first beat, so that beat measures a gap near zero instead of the time since the
    // tick counter began.
    static DWORD s_lastBeat = get_tick_count();
    static long long s_lastPrint = s_lastBeat;

    // Measured from the end of the previous beat, since s_lastBeat is set again after the work.
    // The unsigned subtraction stays right when the counter wraps between two beats.
    DWORD interval = get_tick_count() - s_lastBeat;
    if (interval > kHeartBeatGapWarning)
        RV_LOG_WARN("CAUTION1: heart interval " << interval);
    // Restarts the measure, so that the spent time below covers HeartBeat() alone and not the gap
    // before it.
    s_lastBeat = get_tick_count();
    threads->GetMainThread()->HeartBeat();
    DWORD spent = get_tick_count() - s_lastBeat;
    if (spent > kHeartBeatSpendWarning)
        RV_LOG_WARN("OPHeartBeat spend too many time:" << spent);
    // Taken again after the work; otherwise a beat that took 600 would also be reported as a gap
    // of at least 600 by the next one.
    s_lastBeat = get_tick_count();

    const long long now = s_lastBeat;
    if (now - s_lastPrint > kHeartBeatPrintPeriod) {
        RV_LOG_INFO("heartbeat print: " << now << " last: " << s_lastPrint);
        s_lastPrint = now;
    }
}

void NetChange()
{
    RV_LOG_INFO("NetChange");
    // Reads s_instance directly instead of calling Make(), so a network change before any setup
    // creates no registry. The DNS cache is cleared either way.
    if (COffLinePlayInstantce::s_instance)
        COffLinePlayInstantce::s_instance->NetChange();
    CDnsManager::Instance()->ClearCache();
}

void set_log_level(int level)
{
    // An out-of-range level leaves the current one in force.
    if (level < CLogWrapper::kLevelError || level > CLogWrapper::kLevelDebug)
        return;
    CLogWrapper::Instance()->SetLogLevel(level);
}

// Does not create a registry, because the downloader is built from the mobile, service type and
// document settings that InitOfflinePlayEnv stores there.
IDownloadService* CreateDownloadService(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                        const std::string& strAlbAddress, const std::string& strClientAPIURL)
{
    COffLinePlayInstantce* registry = ExistingRegistry();
    return registry ? registry->CreateDownload(siteId, userId, userName, strAlbAddress, strClientAPIURL) : nullptr;
}

int DestroyDownloadService(IDownloadService* service)
{
    COffLinePlayInstantce* registry = ExistingRegistry();
    return registry ? registry->DestroyDownload(service) : RV_ERROR_INVALID_STATE;
}

IOfflinePlayer* CreateOnlinePlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                   const std::string& strAlbAddress, const std::string& strBaseCachePath,
                                   const std::string& strClientAPIURL, const std::string& reportUrl,
                                   bool supportMultiInst)
{
    return COffLinePlayInstantce::Make()->CreatePlayer(siteId, userId, userName, strAlbAddress, strBaseCachePath,
                                                       strClientAPIURL, reportUrl, supportMultiInst);
}

IOfflinePlayer* CreateOfflinePlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                    const std::string& strAlbAddress, const std::string& strClientAPIURL,
                                    const std::string& reportUrl)
{
    // The empty string is the cache path and false asks for the single player. That slot is shared
    // with CreateOnlinePlayer when its supportMultiInst is false, so while either one's player
    // holds it the other gets null.
    return COffLinePlayInstantce::Make()->CreatePlayer(siteId, userId, userName, strAlbAddress, std::string(),
                                                       strClientAPIURL, reportUrl, false);
}

// Ends players from both CreateOnlinePlayer and CreateOfflinePlayer.
int DestroyOfflinePlayer(IOfflinePlayer* player)
{
    COffLinePlayInstantce* registry = ExistingRegistry();
    return registry ? registry->DestroyPlayer(player) : RV_ERROR_INVALID_STATE;
}

IRtmpPlayer* CreateRtmpPlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                              const std::string& strAlbAddress, const std::string& strCacheDir,
                              const std::string& reportUrl, BOOL bDocByData)
{
    return COffLinePlayInstantce::Make()->CreateRtmpPlayer(siteId, userId, userName, strAlbAddress, strCacheDir,
                                                           reportUrl, bDocByData);
}

void DestroyRtmpPlayer(IRtmpPlayer* player)
{
    if (COffLinePlayInstantce* registry = ExistingRegistry())
        registry->DestroyRtmpPlayer(player);
}

IQzRtmpPublish* CreateSpeaker(IQzRtmpPublishSink* pSink, LONGLONG llSiteID, LONGLONG llUserID,
                              const std::string& strUserName, const std::string& strAlbAddress, VideoRawType nSendType,
                              DWORD dwAVType, const std::string& strAudioType)
{
    // Make() may create a fresh registry here, but that one has no live player yet, so the result
    // is null until CreateRtmpPlayer has been called.
    return COffLinePlayInstantce::Make()->CreateSpeaker(pSink, llSiteID, llUserID, strUserName, strAlbAddress,
                                                        nSendType, dwAVType, strAudioType);
}

IQzRtmpPublish* CreateSpeakerQuick(IQzRtmpPublishSink* pSink, VideoRawType nSendType, DWORD dwAVType,
                                   const std::string& strAudioType)
{
    return COffLinePlayInstantce::Make()->CreateSpeakerQuick(pSink, nSendType, dwAVType, strAudioType);
}

void DestroySpeaker(IQzRtmpPublish* publisher)
{
    if (COffLinePlayInstantce* registry = ExistingRegistry())
        registry->DestroySpeaker(publisher);
}

IRtmpPublisher* CreateRtmpPublisher()
{
    return nullptr;
}

void DestroyRtmpPublisher(IRtmpPublisher* /*publisher*/) {}

void CreateSensiviteTextFilter(const std::string& strURL)
{
    RV_LOG_INFO("s_word_filter=" << static_cast<const void*>(s_word_filter) << ",strURL=" << AddressForLog(strURL));
    // A second call keeps the first filter and ignores its strURL. To change the address, destroy
    // the filter first.
    if (!s_word_filter)
        s_word_filter = new SensiviteTextFilter::CKeyText(strURL);
}

void DestroySensiviteTextFilter()
{
    RV_LOG_INFO("s_word_filter=" << static_cast<const void*>(s_word_filter));
    delete s_word_filter;
    // Lets a later create build a new filter and keeps FilterText from using the deleted one. With
    // no filter the delete above does nothing.
    s_word_filter = nullptr;
}

int FilterText(const std::string& text, std::string& out)
{
    if (!s_word_filter)
        return RV_ERROR_NOT_INITIALIZED;
    return s_word_filter->Filter(text, out);
}
