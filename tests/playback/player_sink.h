// An IOfflinePlayerSink for the recorded-session player's tests: it keeps
// what the player handed over, and the timer periods that let a player end
// within a test. The sound comes on the player's sound thread, the rest on
// the test thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/support/media_tool.h"

class PlayerSink : public IOfflinePlayerSink
{
public:
    void SetCanvasid(const std::string&) override {}
    void OnInit(int nResult, BYTE bVideo, DWORD dwTotalTime, const CDocumentPageInfo*, int nPageCount,
                BYTE) override
    {
        inits.push_back(nResult);
        openings.emplace_back(nResult, bVideo, dwTotalTime, nPageCount);
        totalTime = dwTotalTime;
        pageCount = nPageCount;
    }
    void OnVideoBegin() override { notices += "B"; }
    void OnVideoEnd() override { notices += "E"; }
    void OnFirstFrameNfy() override { ++firstFrames; }
    void OnAudio(DWORD dwTimeStamp, const BYTE*, DWORD dwLength, WORD) override
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        pcmBytes += dwLength;
        m_audioTimes.push_back(dwTimeStamp);
    }
    // Each time said, in order.
    std::vector<DWORD> AudioTimes() const
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        return m_audioTimes;
    }
    // The output let go of what it held (a change of speed): the sound
    // handed over before, and how many times were said before.
    void OnAudioReset() override
    {
        std::lock_guard<std::mutex> lock(m_audioMutex);
        pcmBytesBeforeReset = pcmBytes.load();
        timesBeforeReset = m_audioTimes.size();
    }
    // The MD5 of each picture by its time stamp.
    void OnVideo(DWORD dwTimeStamp, const BYTE* pData, DWORD dwLength, DWORD, DWORD) override
    {
        pictures[dwTimeStamp] = Md5Hex(pData, dwLength);
        pictureTimes.push_back(dwTimeStamp);
    }
    void OnVideoParam(DWORD dwTimeStamp, DWORD dwHeight, DWORD dwWidth, BYTE bFlag) override
    {
        videoParams.push_back({dwTimeStamp, dwWidth, dwHeight, bFlag});
    }
    void OnPage(DWORD, const BYTE*, DWORD, DWORD, DWORD) override {}
    // "DATA@PATH" of each page shown.
    void OnPage(DWORD, const BYTE* pData, DWORD dwLength, DWORD, DWORD, const std::string& strPath) override
    {
        pages.push_back(std::string(reinterpret_cast<const char*>(pData), dwLength) + "@" + strPath);
    }
    void OnAnimation(DWORD dwStep) override { animations.push_back(dwStep); }
    void OnAnnotaion(DWORD, const char* szText) override { annotations.push_back(szText); }
    void OnChat(const char* szChat) override { chats.push_back(szChat); }
    void OnBroadCast(const char*) override {}
    void OnLayoutSet(DWORD dwTimeStamp, DWORD) override { layouts.push_back(dwTimeStamp); }
    void OnSeek(DWORD dwTimeStamp) override { seeks.push_back(dwTimeStamp); }
    void OnBuffer(BYTE) override {}
    void OnStop() override { ++stops; }
    void OnDocIndex(const CDocumentPageInfo*, int) override {}
    int OnGetAudioQueueLen() override { return 0; }
    void OnRecordInfo(CRecordInfo info) override { records.push_back(info); }
    void OnReportDataTracking(const std::string& url, const std::string& json) override
    {
        trackingUrl = url;
        tracking.push_back(json);
    }
    CxAudioOutput* GetAudioOutput() override { return nullptr; }

    std::vector<int> inits;
    // Result, video, length and page count of each OnInit.
    std::vector<std::tuple<int, int, DWORD, int>> openings;
    DWORD totalTime = 0;
    int pageCount = 0;
    std::string notices;
    int firstFrames = 0;
    std::atomic<size_t> pcmBytes{0};
    // As the output was last reset.
    std::atomic<size_t> pcmBytesBeforeReset{0};
    std::atomic<size_t> timesBeforeReset{0};
    std::map<DWORD, std::string> pictures;
    // The time of each picture, in the order shown.
    std::vector<DWORD> pictureTimes;
    struct VideoParam
    {
        DWORD time;
        DWORD width;
        DWORD height;
        BYTE flag;
    };
    std::vector<VideoParam> videoParams;
    std::vector<std::string> chats;
    std::vector<std::string> pages;
    std::vector<DWORD> animations;
    std::vector<std::string> annotations;
    std::vector<DWORD> layouts;
    std::vector<DWORD> seeks;
    int stops = 0;
    std::vector<CRecordInfo> records;
    std::string trackingUrl;
    std::vector<std::string> tracking;

private:
    mutable std::mutex m_audioMutex;
    std::vector<DWORD> m_audioTimes;
};

// The formats the tests make players with: I420 pictures, and sound as
// 16 kHz mono PCM.
constexpr int kI420 = 3;
constexpr int kAudio16kMono = 0;
constexpr double kBytesPerMs = 16000 * 2 / 1000.0;

// A keep-alive every 200 ms, and the end 50 ms after DestorySelfDelay.
inline OfflinePlayPeriods ShortPeriods()
{
    OfflinePlayPeriods periods;
    periods.keepAlive = CTimeValueWrapper(0L, 200000);
    periods.destroy = CTimeValueWrapper(0L, 50000);
    return periods;
}
