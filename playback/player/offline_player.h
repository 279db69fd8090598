// The recorded-session player as the application sees it: the operations it
// drives (IOfflinePlayer), the callbacks through which the player hands it
// everything it produces (IOfflinePlayerSink), and a recording's facts
// (CRecordInfo). The player calls its sink on the thread that made it,
// what its video thread finds going there first; but the sound goes to the
// sink from the player's sound thread: OnAudio, OnGetAudioDataSize,
// OnAudioReset and OnAudioInPlace may come from either, one at a time,
// beside the others.
#pragma once

#include <string>

#include "base/types.h"
#include "playback/reader/dflv_reader.h"

class CxAudioOutput;

// A recording's facts as its record index gives them.
class CRecordInfo
{
public:
    CRecordInfo() = default;
    CRecordInfo(const CRecordInfo& other) = default;
    ~CRecordInfo() = default;

    std::string strStarttime;
    std::string strDuration;
    std::string strStorage;
};

class IOfflinePlayerSink
{
public:
    virtual ~IOfflinePlayerSink() = default;
    virtual void SetCanvasid(const std::string& strCanvasId) = 0;
    virtual void OnInit(int nResult, BYTE bHasVideo, DWORD dwTotalTime, const CDocumentPageInfo* pPages,
                        int nPageCount, BYTE bDocBySwf) = 0;
    virtual void OnVideoBegin() = 0;
    virtual void OnVideoEnd() = 0;
    virtual void OnFirstFrameNfy() = 0;
    // A piece of sound for the output, and the recording's time heard then
    // with the level of the sound heard; without a piece (null, 0 bytes)
    // only the time heard.
    virtual void OnAudio(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume) = 0;
    virtual void OnVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight) = 0;
    virtual void OnVideoParam(DWORD dwTimeStamp, DWORD dwHeight, DWORD dwWidth, BYTE bFlag) = 0;
    virtual void OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight) = 0;
    // The one the player calls.
    virtual void OnPage(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD dwWidth, DWORD dwHeight,
                        const std::string& strContentPath) = 0;
    virtual void OnAnimation(DWORD dwStep) = 0;
    virtual void OnAnnotaion(DWORD dwTimeStamp, const char* szAnnotation) = 0;
    virtual void OnChat(const char* szChat) = 0;
    virtual void OnBroadCast(const char* szText) = 0;
    virtual void OnLayoutSet(DWORD dwTimeStamp, DWORD dwLayout) = 0;
    virtual void OnSeek(DWORD dwTimeStamp) = 0;
    // 1 buffering starts, 0 it ends.
    virtual void OnBuffer(BYTE bBuffering) = 0;
    virtual void OnStop() = 0;
    virtual void OnDocIndex(const CDocumentPageInfo* pPages, int nCount) = 0;
    // Audio packets still queued for playout.
    virtual int OnGetAudioQueueLen() = 0;
    // Bytes still queued; 0 lets the video run on the player's own clock.
    virtual DWORD OnGetAudioDataSize() { return 0; }
    virtual void MuteAudio(bool /*bMute*/) {}
    virtual void OnRecordInfo(CRecordInfo /*info*/) {}
    virtual void OnReportDataTracking(const std::string& strUrl, const std::string& strJson) = 0;
    virtual CxAudioOutput* GetAudioOutput() = 0;
    // The sound handed over and not heard yet is not to be heard: the
    // output lets it go (a change of speed hands it over again, a seek's
    // place or another recording replaces it).
    virtual void OnAudioReset() {}
    // As OnAudioReset, with this sound taking the place of what the output
    // lets go in the same step, so that the device never finds it empty
    // between the two.
    virtual void OnAudioInPlace(DWORD dwTimeStamp, const BYTE* pPcm, DWORD dwLength, WORD wVolume)
    {
        OnAudioReset();
        OnAudio(dwTimeStamp, pPcm, dwLength, wVolume);
    }
};

class IOfflinePlayer
{
public:
    // Playback speeds and their tempo factors (SpeedFactor).
    enum SpeedValue : int {
        SPEED_1_0 = 0,
        SPEED_1_25 = 1,
        SPEED_1_5 = 2,
        SPEED_1_75 = 3,
        SPEED_2_0 = 4,
        SPEED_2_5 = 5,
        SPEED_3_0 = 6,
        SPEED_3_5 = 7,
        SPEED_4_0 = 8,
    };

    // The tempo factor of a speed value; 0 for a value above SPEED_4_0.
    static float SpeedFactor(SpeedValue value);

    IOfflinePlayer() = default;
    virtual int Play(const std::string& strFileName, IOfflinePlayerSink* pSink, BOOL bDocByData,
                     const std::string& strRecordID, const std::string& strID, LONGLONG llHostid, BOOL bAudioOnly,
                     const std::string& strCdnList, BOOL bForceFlv, int nMaxCacheNum) = 0;
    virtual int Pause() = 0;
    virtual int Resume() = 0;
    virtual int Stop() = 0;
    virtual int Seek(DWORD dwTimeStamp) = 0;
    virtual int SpeedPlay(SpeedValue value) = 0;
    virtual int CloseVideo(BOOL bClose) = 0;
    // The sink the player calls from now on: the one the last Play took, or
    // the one before when that Play kept it (the recording already set, no
    // recording or no sink given); null once stopped. A sink given to Play that this
    // does not name is never called again.
    virtual IOfflinePlayerSink* GetSink() const = 0;

protected:
    // Never deleted through this interface: the registry ends a player
    // through its implementation.
    ~IOfflinePlayer() = default;
};
