// The library's exported entry functions: the host's only way in. They set up
// the environment, create and destroy the product objects through the
// registry, drive the main thread's heartbeat and filter text.
//
// Every one of them is called on the application's JS thread, which the
// first of them makes the library's main thread.
#pragma once

#include <string>

#include "base/export.h"
#include "base/types.h"
#include "live/rtmp_player_sink.h"

class IDownloadService;
class IOfflinePlayer;
class IQzRtmpPublish;
class IQzRtmpPublishSink;
class IRtmpPlayer;
class IRtmpPublisher;

// Environment
STROVIK_EXTERN_C void InitOfflinePlayEnv(BOOL bMobile, VideoRawType nVideoRawType, int nServiceType,
                                         AudioSampleSizeType nAudioSampleSizeType, BOOL bDocBySWF,
                                         DWORD dwDeviceType);
STROVIK_EXTERN_C void ClearOfflinePlayEnv();
// Playout rate and channel count of the environment's audio format. The one
// entry function hosts find by its C++ (decorated) name.
STROVIK_EXPORT void GetAudioOutputInfo(long& sampleRate, long& channels);
// One heartbeat of the main thread: its timers and messages run only here.
STROVIK_EXTERN_C void OPHeartBeat();
STROVIK_EXTERN_C void NetChange();
// 0 errors only .. 3 debug; other values are ignored.
STROVIK_EXTERN_C void set_log_level(int level);

// Recording downloader: one at a time; null without a registry
// (InitOfflinePlayEnv first) or while one exists.
STROVIK_EXTERN_C IDownloadService* CreateDownloadService(LONGLONG siteId, LONGLONG userId,
                                                         const std::string& userName,
                                                         const std::string& strAlbAddress,
                                                         const std::string& strClientAPIURL);
// 0; 10015 without a registry; 10001 for a handle the registry did not make.
STROVIK_EXTERN_C int DestroyDownloadService(IDownloadService* service);

// Recorded-session players: any number with supportMultiInst, else one.
STROVIK_EXTERN_C IOfflinePlayer* CreateOnlinePlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                                    const std::string& strAlbAddress,
                                                    const std::string& strBaseCachePath,
                                                    const std::string& strClientAPIURL, const std::string& reportUrl,
                                                    bool supportMultiInst);
// The single player, with no cache folder.
STROVIK_EXTERN_C IOfflinePlayer* CreateOfflinePlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                                     const std::string& strAlbAddress,
                                                     const std::string& strClientAPIURL,
                                                     const std::string& reportUrl);
// 0 once the player ends itself (on its own timer); 10001 for a handle this
// library did not make; 10015 without a registry.
STROVIK_EXTERN_C int DestroyOfflinePlayer(IOfflinePlayer* player);

// Live player facade
STROVIK_EXTERN_C IRtmpPlayer* CreateRtmpPlayer(LONGLONG siteId, LONGLONG userId, const std::string& userName,
                                               const std::string& strAlbAddress, const std::string& strCacheDir,
                                               const std::string& reportUrl, BOOL bDocByData);
// A handle this library did not make (or made and destroyed) is ignored.
STROVIK_EXTERN_C void DestroyRtmpPlayer(IRtmpPlayer* player);

// Speaker publisher, through the last live player facade made
STROVIK_EXTERN_C IQzRtmpPublish* CreateSpeaker(IQzRtmpPublishSink* pSink, LONGLONG llSiteID, LONGLONG llUserID,
                                               const std::string& strUserName, const std::string& strAlbAddress,
                                               VideoRawType nSendType, DWORD dwAVType,
                                               const std::string& strAudioType);
STROVIK_EXTERN_C IQzRtmpPublish* CreateSpeakerQuick(IQzRtmpPublishSink* pSink, VideoRawType nSendType,
                                                    DWORD dwAVType, const std::string& strAudioType);
STROVIK_EXTERN_C void DestroySpeaker(IQzRtmpPublish* publisher);
// The plain pre-encoded pusher is never made: always null.
STROVIK_EXTERN_C IRtmpPublisher* CreateRtmpPublisher();
STROVIK_EXTERN_C void DestroyRtmpPublisher(IRtmpPublisher* publisher);

// Sensitive-word filter
STROVIK_EXTERN_C void CreateSensiviteTextFilter(const std::string& strURL);
STROVIK_EXTERN_C void DestroySensiviteTextFilter();
// 0 with the filtered text in out; 10002 without a filter (out untouched).
STROVIK_EXTERN_C int FilterText(const std::string& text, std::string& out);
