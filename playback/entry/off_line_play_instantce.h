// The process-wide registry behind the entry functions: the environment the
// application sets once, and every product object the entry functions made.
// An object is handed to the registry's destroy operations only when the
// registry knows it: a handle it did not make is refused, never deleted.
//
// Thread: the application's JS thread (the library's main thread) only; no
// lock. Lifetime: from the first creating entry function to
// ClearOfflinePlayEnv, which deletes the objects still registered.
#pragma once

#include <set>
#include <string>

#include "base/types.h"
#include "live/rtmp_player_sink.h"

class CLivePlayerWrapper;
class COfflinePlay;
class CRecordDownloadImp;
class IDownloadService;
class IOfflinePlayer;
class IQzRtmpPublish;
class IQzRtmpPublishSink;
class IRtmpPlayer;

class COffLinePlayInstantce
{
public:
    static COffLinePlayInstantce* s_instance;

    // The registry, made (and the library started) when there is none.
    static COffLinePlayInstantce* Make();
    // Tears the registry down; nothing without one.
    static void Clear();

    int Init(BOOL bMobile, VideoRawType nVideoRawType, int nServiceType, AudioSampleSizeType nAudioSampleSizeType,
             BOOL bDocBySWF, DWORD dwDeviceType);
    void GetAudioOutputInfo(long& channels, long& sampleRate) const;

    // Null while a downloader exists.
    IDownloadService* CreateDownload(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                     const std::string& strAlbAddress, const std::string& strClientAPIURL);
    // 0; 10001 for a handle that is not the registry's downloader.
    int DestroyDownload(IDownloadService* service);

    // Multi-instance players are unlimited; the single one is null while it
    // exists.
    IOfflinePlayer* CreatePlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                 const std::string& strAlbAddress, const std::string& strBaseCachePath,
                                 const std::string& strClientAPIURL, const std::string& reportUrl,
                                 bool supportMultiInst);
    // 0 once the player ends itself; 10001 for a handle the registry did not make.
    int DestroyPlayer(IOfflinePlayer* player);

    IRtmpPlayer* CreateRtmpPlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                  const std::string& strAlbAddress, const std::string& strCacheDir,
                                  const std::string& reportUrl, BOOL bDocByData);
    void DestroyRtmpPlayer(IRtmpPlayer* player);

    IQzRtmpPublish* CreateSpeaker(IQzRtmpPublishSink* pSink, LONGLONG llSiteID, LONGLONG llUserID,
                                  const std::string& strUserName, const std::string& strAlbAddress,
                                  VideoRawType nSendType, DWORD dwAVType, const std::string& strAudioType);
    IQzRtmpPublish* CreateSpeakerQuick(IQzRtmpPublishSink* pSink, VideoRawType nSendType, DWORD dwAVType,
                                       const std::string& strAudioType);
    // Forgets the speaker, closing it on the facade; a handle that is not the
    // registry's speaker is ignored.
    void DestroySpeaker(IQzRtmpPublish* publisher);

    void NetChange();

private:
    COffLinePlayInstantce() = default;
    ~COffLinePlayInstantce();
    COffLinePlayInstantce(const COffLinePlayInstantce&) = delete;
    COffLinePlayInstantce& operator=(const COffLinePlayInstantce&) = delete;

    CRecordDownloadImp* m_pDownloadService = nullptr;
    COfflinePlay* m_pPlayer = nullptr;
    std::set<COfflinePlay*> m_setPlayers;
    // Every facade made and not yet destroyed; the last one made is the one
    // speakers and network changes go to.
    std::set<CLivePlayerWrapper*> m_setLivePlayers;
    CLivePlayerWrapper* m_pLivePlayer = nullptr;
    // The facade's speaker; owned by the facade.
    IQzRtmpPublish* m_pPublisher = nullptr;
    BYTE m_bMobile = 0;
    BYTE m_bDocBySWF = 0;
    DWORD m_dwDeviceType = 0;
    VideoRawType m_nVideoRawType = 0;
    AudioSampleSizeType m_nAudioSampleSizeType = 0;
    int m_nServiceType = 0;
};
