// The HLS reader's cache and its three requests: segments on the main
// request inside a window ahead of play, index data files and the other
// files on their own requests, the slow-download check, the tries of a
// file that fails (on a CDN that has not failed it, a while apart, then
// given up), and the choice of the CDN each request uses next from the
// measured bandwidths.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "http/http_log_text.h"
#include "playback/cache/file_kind.h"
#include "playback/sources/hls/hls_cache_file.h"
#include "playback/sources/hls/hls_player.h"

namespace {

// Bodies are asked for twice before a request reports a failure.
constexpr DWORD kTries = 2;
// Past this share of the real-time rate a segment download is not slow.
constexpr float kSlowRate = 0.8f;
constexpr DWORD kSlowCheckMs = 3000;
constexpr DWORD kWaitingLogMs = 1000;
// A download of a segment over this length is stuck after four times it.
constexpr DWORD kStuckSegmentMs = 10000;
// A download the HTTP layer refuses to start fails as a connection does:
// the address is at fault, not the file, so the request tries another CDN.
constexpr int kCannotAsk = RV_ERROR_FAILURE;

}  // namespace

bool CHlsPlayer::CachePath(const std::string& strName, std::string& strPath) const
{
    if (!IsSafeRelativePath(strName)) {
        RV_LOG_WARN_THIS("refused file name=" << strName);
        return false;
    }
    strPath = m_strCachePath + strName;
    return true;
}

bool CHlsPlayer::IsCached(const std::string& strName) const
{
    std::string path;
    if (!CachePath(strName, path) || !HlsCacheFile::IsFileCached(path)) {
        return false;
    }
    if (m_filesJudged.count(strName) > 0) {
        return true;
    }
    if (!FileCouldBe(KindOfName(strName), path)) {
        // Left by a build that kept whatever came: it goes, and is fetched again.
        RV_LOG_WARN_THIS("the cached file can't be what its name says, fetched again, file=" << strName);
        remove(path.c_str());
        return false;
    }
    m_filesJudged.insert(strName);
    return true;
}

bool CHlsPlayer::CouldBeTheFile(const std::string& strName, const std::string& strBody) const
{
    if (CouldBe(KindOfName(strName), strBody)) {
        return true;
    }
    RV_LOG_WARN_THIS("the answer can't be the file, a failed try, file=" << strName << ", bytes=" << strBody.size());
    return false;
}

int CHlsPlayer::StartGet(CSmartPointer<IHttpRequest>& request, DWORD dwCdn, const std::string& strName)
{
    if (!request.Get()) {
        request = CreateHttpRequest();
    }
    if (!request.Get() || dwCdn >= m_vectorBaseURL.size()) {
        return RV_ERROR_FAILURE;
    }
    const DWORD offset = &request == &m_pRequestHls ? m_dwOffset_hls : 0;
    // A page file's tries are counted by the reader, a while apart.
    const DWORD tries = &request == &m_pRequestData ? 1 : kTries;
    return request->Get(m_vectorBaseURL[dwCdn] + strName, this, tries, offset, FALSE);
}

bool CHlsPlayer::IsSegmentHere(const std::string& strName) const
{
    return m_heldSegment.Holds(strName) || IsCached(strName);
}

void CHlsPlayer::SwitchCdn(DWORD& dwIndex, const char* szLine, const CHlsFileTries* tries)
{
    std::string text;
    dwIndex = tries ? m_cdns.Select(dwIndex, text, tries->FailedBy()) : m_cdns.Select(dwIndex, text);
    if (szLine) {
        RV_LOG_INFO_THIS(szLine << dwIndex << ", bps list=" << text);
    }
}

DWORD CHlsPlayer::AwaitedSegment() const
{
    if (m_dwSeekTimeStamp == 0) {
        return m_dwCurIndex;
    }
    // A seek loads its own segment first, and for video the ones before it
    // back to a key frame.
    return m_dwSeekIndex == 0 || m_bAudioOnly ? m_dwSeekIndex : m_seek_process_index;
}

void CHlsPlayer::OnDownloadTimer()
{
    for (; m_dwCurDlIndex <= m_dwEndDlIndex; ++m_dwCurDlIndex) {
        CM3u8SubInfo info;
        if (!GetInfoByIndex(m_dwCurDlIndex, info, m_bAudioOnly)) {
            continue;
        }
        // The last segment's pages run to the index's end: a page shown
        // at or after the media's end is shown before the stop.
        CM3u8SubInfo next;
        const bool last = !GetInfoByIndex(m_dwCurDlIndex + 1, next, m_bAudioOnly);
        std::string text;
        GetPageURL(info.m_dwStartTimeStamp, last ? kNone : info.m_dwStopTimeStamp, text);
        if (IsSegmentHere(info.m_strFileName)) {
            continue;
        }
        // Play takes the segment held in memory before this one is fetched.
        if (m_heldSegment.Delays(m_bAudioOnly, m_dwCurDlIndex, AwaitedSegment())) {
            break;
        }
        m_triesSegment.Asking(info.m_strFileName);
        if (m_triesSegment.Spent()) {
            // Its tries ahead of play are spent: it rests until play needs it.
            if (m_dwCurDlIndex != AwaitedSegment()) {
                break;
            }
            RV_LOG_WARN_THIS("play reached the ts file that failed ahead of it, asked again, file="
                             << info.m_strFileName);
            m_triesSegment.Restart();
        }
        m_bIsDownLoading = 1;
        m_strCurDownloadTsFile = info.m_strFileName;
        m_dwDownloadStartTick = get_tick_count();
        if (!m_segmentPatience.Waiting()) {
            m_segmentPatience.Start();
        }
        const int rv = StartGet(m_pRequestHls, m_dwCurUrlIndex_hls, info.m_strFileName);
        RV_LOG_INFO_THIS("download timer start download ts file,Get_rv="
                         << rv << ", m_dwOffset_hls=" << m_dwOffset_hls << ", m_dwCurUrlIndex_hls="
                         << m_dwCurUrlIndex_hls << ", filename=" << info.m_strFileName
                         << ", dwIndex=" << m_dwCurDlIndex << ", current data list=" << text);
        m_dwOffset_hls = 0;
        if (RV_FAILED(rv)) {
            OnSegmentFailed(kCannotAsk, false);
        }
        return;
    }
    m_timerDownload.Schedule(this, CTimeValueWrapper(kIdleSeconds), 1);
}

void CHlsPlayer::OnSegmentEnd(int nResult, bool bMissing, CDataPackage& data)
{
    if (m_ps == PS_STOP) {
        RV_LOG_WARN_THIS("main request,error status:" << m_ps);
        return;
    }
    if (nResult == RV_OK && data.GetPackageLength() == 0 && m_strCacheTs.empty()) {
        // An empty answer is no segment: fetching it again would not help.
        RV_LOG_ERROR_THIS("main request empty ts file=" << m_strCurDownloadTsFile);
        nResult = RV_ERROR_NETWORK_UNKNOWN_STATUS;
        bMissing = true;
    }
    if (RV_FAILED(nResult)) {
        OnSegmentFailed(nResult, bMissing);
        return;
    }

    const DWORD elapsed = get_tick_count() - m_dwDownloadStartTick;
    std::string body = data.FlattenPackage();
    if (m_bPlayInDownload) {
        m_strCacheTs += body;
        RV_LOG_INFO_THIS("main request download part ts file ok ,cur size=" << body.size() << ", now size="
                                                                          << m_strCacheTs.size()
                                                                          << ", PlayStatus=" << m_ps);
        m_bPlayInDownload = 0;
        body.swap(m_strCacheTs);
        m_strCacheTs.clear();
    }
    if (!CouldBeTheFile(m_strCurDownloadTsFile, body)) {
        OnSegmentFailed(RV_ERROR_FAILURE, false);
        return;
    }
    m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
    m_bIsDownLoading = 0;
    m_triesSegment.Restart();
    m_segmentPatience.Reset();
    std::string path;
    if (!CachePath(m_strCurDownloadTsFile, path) ||
        RV_FAILED(HlsCacheFile::SaveFileData(m_strCachePath, m_strCurDownloadTsFile, body))) {
        // The disk's fault, not the server's: played from memory, not
        // fetched again.
        RV_LOG_ERROR_THIS("main request write ts file failed,file=" << path);
        SayFault(m_strCurDownloadTsFile, RV_ERROR_FILE_OPEN);
        m_heldSegment.Hold(m_bAudioOnly, m_dwCurDlIndex, m_strCurDownloadTsFile, std::move(body));
        return;
    }
    const DWORD bw = m_pRequestHls.Get() ? m_pRequestHls->GetBW() : kNone;
    m_cdns.Set(m_dwCurUrlIndex_hls, bw);
    const bool slow = m_vectorBaseURL.size() > 1 && m_cdns.Get(m_dwCurUrlIndex_hls) < m_dwBandwidth;
    RV_LOG_INFO_THIS("main request download ts file ok ,filename="
                     << m_strCurDownloadTsFile << ", file size=" << body.size() << ", download time=" << elapsed
                     << ", dwBandwidth=" << bw << ", m_vectorBpsURL.size=" << m_cdns.Count()
                     << ", m_vectorBpsURL[" << m_dwCurUrlIndex_hls << "]=" << m_cdns.Text(m_dwCurUrlIndex_hls));
    if (slow) {
        SwitchCdn(m_dwCurUrlIndex_hls, "main request switch cdn 2 m_dwCurUrlIndex_hls=");
    }
}

void CHlsPlayer::OnSegmentFailed(int nResult, bool bMissing)
{
    m_bIsDownLoading = 0;
    const CTimeValueWrapper wait = m_triesSegment.Failed(m_dwCurUrlIndex_hls, nResult);
    const bool awaited = m_dwCurDlIndex == AwaitedSegment();
    RV_LOG_ERROR_THIS("main request file failed, code =" << nResult << ", status=" << m_ps
                                                         << ", ts filename=" << m_strCurDownloadTsFile
                                                         << ", tries=" << m_triesSegment.Failures());
    // An answer of an error status costs the segment only; no byte at all
    // for so long says the server stalls or is gone.
    if (awaited && nResult != RV_ERROR_NETWORK_UNKNOWN_STATUS && m_segmentPatience.Spent()) {
        EndForSegment(nResult);
        return;
    }
    // Not there: play does not wait for it.
    if ((bMissing && awaited) || m_triesSegment.Spent()) {
        ReleaseRequest(m_pRequestHls);
        if (awaited) {
            SayFault(m_strCurDownloadTsFile, nResult);
            PassOverAwaitedSegment();
        } else {
            RV_LOG_WARN_THIS("ts file failed " << m_triesSegment.Failures()
                                               << " tries ahead of play, file=" << m_strCurDownloadTsFile);
            m_timerDownload.Schedule(this, CTimeValueWrapper(kIdleSeconds), 1);
        }
        return;
    }
    if (m_vectorBaseURL.size() > 1) {
        SwitchCdn(m_dwCurUrlIndex_hls, "main request switch cdn 2 m_dwCurUrlIndex_hls=", &m_triesSegment);
    }
    m_timerDownload.Schedule(this, wait, 1);
}

void CHlsPlayer::EndForSegment(int nResult)
{
    RV_LOG_ERROR_THIS("no byte of a segment for " << CFetchPatience::Bound().GetTotalInMsec()
                                                   << " ms, the session ends, ts filename=" << m_strCurDownloadTsFile);
    SayFault(m_strCurDownloadTsFile, nResult);
    Stop();
    if (m_pSink) {
        m_pSink->OnStopForFault(nResult, m_dwLastTagTime);
    }
}

void CHlsPlayer::PassOverAwaitedSegment()
{
    RV_LOG_ERROR_THIS("main request current ts file failed and play next ts, ts filename="
                      << m_strCurDownloadTsFile << ", m_dwCurIndex=" << m_dwCurIndex);
    DWORD next = m_dwCurDlIndex + 1;
    if (m_dwSeekTimeStamp != 0) {
        // The seek ends: play goes on after the segment, or from the seek's
        // own where an earlier one was wanted for its key frame only.
        next = std::max(next, m_dwSeekIndex);
        m_dwSeekTimeStamp = 0;
        m_dwSeekIndex = 0;
        m_seekTags.clear();
    }
    m_dwCurIndex = next;
    m_dwCurDlIndex = m_dwCurIndex;
    m_dwEndDlIndex = m_dwCurIndex + kDownloadWindow;
    m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
}

void CHlsPlayer::OnTimeoutTimer()
{
    if (!m_bIsDownLoading) {
        return;
    }
    CM3u8SubInfo info;
    if (!GetInfoByIndex(m_dwCurDlIndex, info, m_bAudioOnly) || info.m_dwStopTimeStamp <= info.m_dwStartTimeStamp) {
        RV_LOG_WARN_THIS("timeout timer GetInfoByIndex error m_dwCurDlIndex="
                         << m_dwCurDlIndex << ", m_dwStartTimeStamp=" << info.m_dwStartTimeStamp
                         << ", m_dwStopTimeStamp=" << info.m_dwStopTimeStamp);
        return;
    }
    const DWORD segDur = info.m_dwStopTimeStamp - info.m_dwStartTimeStamp;
    const DWORD diff = get_tick_count() - m_dwDownloadStartTick;
    DWORD recv = 0;
    DWORD total = 0;
    DWORD bw = kNone;
    if (m_pRequestHls.Get()) {
        recv = m_pRequestHls->GetRecvLen(TRUE);
        total = m_pRequestHls->GetContentLength(TRUE);
        bw = m_pRequestHls->GetBW();
    }
    m_cdns.Set(m_dwCurUrlIndex_hls, bw);
    if (diff > kWaitingLogMs && m_dwCurIndex == m_dwCurDlIndex) {
        RV_LOG_WARN_THIS("timeout timer downloading this ts and waitting diff time="
                         << diff << ", m_dwCurIndex=" << m_dwCurIndex << ", m_vectorBpsURL[" << m_dwCurUrlIndex_hls
                         << "]=" << m_cdns.Text(m_dwCurUrlIndex_hls) << ", total length=" << total
                         << ", cur length=" << recv);
    }
    bool slow = diff > segDur;
    if (!slow && diff > kSlowCheckMs && recv != 0 && total != 0 && total != kNone) {
        const float fRate = (static_cast<float>(recv) / diff) / (static_cast<float>(total) / segDur);
        slow = fRate < kSlowRate;
        if (slow) {
            RV_LOG_WARN_THIS("timeout timer download too slow dwDiffTime="
                             << diff << ", dwSegDuration=" << segDur << ", dwRecvLen=" << recv
                             << ", dwTotalLen=" << total << ", fRate=" << fRate);
        }
    }
    const bool stuck = diff > 4 * segDur && segDur > kStuckSegmentMs;
    if (!(slow || stuck) || !(m_vectorBaseURL.size() > 1 || stuck)) {
        return;
    }
    RV_LOG_WARN_THIS("timeout timer download too slow and switch cdn redownload diff time="
                     << diff << ", dwSegDuration=" << segDur << ", m_dwCurIndex=" << m_dwCurIndex
                     << ", m_dwCurUrlIndex_hls=" << m_dwCurUrlIndex_hls << ", m_dwOffset_hls=" << m_dwOffset_hls);
    // Abandoned: a failed try, so that CDNs too slow for it are not asked
    // for it without end.
    m_strCacheTs.clear();
    m_dwOffset_hls = 0;
    ReleaseRequest(m_pRequestHls);
    OnSegmentFailed(RV_ERROR_TIMEOUT, false);
}

void CHlsPlayer::OnDataTimer()
{
    while (!m_downloads.empty()) {
        const std::string name = m_downloads.front();
        m_downloads.pop_front();
        std::string path;
        if (!CachePath(name, path) || IsCached(name) || m_pageTries.Resting(name)) {
            continue;
        }
        m_strCurDownloadDataFile = name;
        m_pageTries.Asking(name);
        m_triesData.Asking(name);
        const int rv = StartGet(m_pRequestData, m_dwCurUrlIndex_data, name);
        RV_LOG_INFO_THIS("data timer start download data file, Get_rv=" << rv << " m_dwCurUrlIndex_data="
                                                                        << m_dwCurUrlIndex_data
                                                                        << " filename=" << name);
        if (RV_FAILED(rv)) {
            CDataPackage none;
            OnDataEnd(kCannotAsk, false, none);
        }
        return;
    }
    m_timerData.Schedule(this, CTimeValueWrapper(kIdleSeconds), 1);
}

void CHlsPlayer::OnDataEnd(int nResult, bool bMissing, CDataPackage& data)
{
    if (nResult == RV_OK && data.GetPackageLength() == 0) {
        nResult = RV_ERROR_NETWORK_UNKNOWN_STATUS;
        bMissing = true;
    }
    const std::string name = m_strCurDownloadDataFile;
    m_strCurDownloadDataFile.clear();
    const std::string body = RV_SUCCEEDED(nResult) ? data.FlattenPackage() : std::string();
    if (RV_SUCCEEDED(nResult) && !CouldBeTheFile(name, body)) {
        nResult = RV_ERROR_FAILURE;
    }
    if (RV_FAILED(nResult)) {
        RV_LOG_ERROR_THIS("data request file failed, code =" << nResult << ", filename=" << name
                                                             << ", m_dwCurUrlIndex_data=" << m_dwCurUrlIndex_data);
        m_fileFaults[name] = nResult;
        m_triesData.Failed(m_dwCurUrlIndex_data, nResult);
        // An answer without the file would come again; a failed transfer is
        // tried again a few times, a while apart.
        if (bMissing) {
            m_pageTries.GiveUp(name);
        } else if (m_pageTries.Failed(name)) {
            m_downloads.push_front(name);
            m_timerData.Schedule(this, CPageFileTries::RetryPeriod(), 1);
            if (m_vectorBaseURL.size() > 1) {
                SwitchCdn(m_dwCurUrlIndex_data, "data request switch cdn m_dwCurUrlIndex_data=", &m_triesData);
            }
            return;
        }
        m_timerData.Schedule(this, CTimeValueWrapper(0L), 1);
        return;
    }
    m_timerData.Schedule(this, CTimeValueWrapper(0L), 1);
    std::string path;
    if (!CachePath(name, path) ||
        RV_FAILED(HlsCacheFile::SaveFileData(m_strCachePath, name, body))) {
        // The disk's fault, not the transfer's: a page that cannot be had.
        RV_LOG_ERROR_THIS("data request write data file failed,file=" << path);
        SayFault(name, RV_ERROR_FILE_OPEN);
        m_pageTries.GiveUp(name);
        return;
    }
    const DWORD bw = m_pRequestData->GetBW();
    m_cdns.Set(m_dwCurUrlIndex_data, bw);
    RV_LOG_INFO_THIS("data request dowonload data file ok ,filename=" << name << ", dwBandwidth="
                                                                      << bw << ", m_vectorBpsURL["
                                                                      << m_dwCurUrlIndex_data
                                                                      << "]=" << m_cdns.Text(m_dwCurUrlIndex_data));
    if (m_vectorBaseURL.size() > 1 && m_cdns.Get(m_dwCurUrlIndex_data) < kSideFileBps) {
        SwitchCdn(m_dwCurUrlIndex_data, "data request switch cdn m_dwCurUrlIndex_data=");
    }
}

void CHlsPlayer::OnOtherTimer()
{
    while (!m_downloads_other.empty()) {
        const std::string name = m_downloads_other.front();
        m_downloads_other.pop_front();
        std::string path;
        if (!CachePath(name, path)) {
            continue;
        }
        if (IsCached(name)) {
            RV_LOG_INFO_THIS("other file get from local:" << name);
            if (name == m_strM3u8FileName || name == m_strM3u8AudioFileName) {
                OnM3u8Arrival(name, path, TRUE);
            } else {
                // Another player of the cache folder fetched it meanwhile.
                OnIndexFileArrival(path);
            }
            continue;
        }
        m_strCurDownloadOtherFile = name;
        const bool playlist = name == m_strM3u8FileName || name == m_strM3u8AudioFileName;
        (playlist ? PlaylistTries(name == m_strM3u8AudioFileName) : m_triesOther).Asking(name);
        const int rv = StartGet(m_pRequestOther, m_dwCurUrlIndex_other, name);
        RV_LOG_INFO_THIS("other timer start download data file, Get_rv=" << rv << " m_dwCurUrlIndex_other="
                                                                         << m_dwCurUrlIndex_other
                                                                         << " filename=" << name);
        if (RV_FAILED(rv)) {
            CDataPackage none;
            OnOtherEnd(kCannotAsk, false, none);
        }
        return;
    }
    m_timerOther.Schedule(this, CTimeValueWrapper(kIdleSeconds), 1);
}

void CHlsPlayer::OnOtherEnd(int nResult, bool bMissing, CDataPackage& data)
{
    if (nResult == RV_OK && data.GetPackageLength() == 0) {
        nResult = RV_ERROR_NETWORK_UNKNOWN_STATUS;
        bMissing = true;
    }
    const std::string name = m_strCurDownloadOtherFile;
    m_strCurDownloadOtherFile.clear();
    const bool playlist = name == m_strM3u8FileName || name == m_strM3u8AudioFileName;
    const std::string body = RV_SUCCEEDED(nResult) ? data.FlattenPackage() : std::string();
    if (RV_SUCCEEDED(nResult) && !CouldBeTheFile(name, body)) {
        nResult = RV_ERROR_FAILURE;
    }
    if (RV_FAILED(nResult)) {
        RV_LOG_ERROR_THIS("other request file failed, code =" << nResult << ", filename=" << name
                                                              << ", m_dwCurUrlIndex_other=" << m_dwCurUrlIndex_other);
        CHlsFileTries& tries = playlist ? PlaylistTries(name == m_strM3u8AudioFileName) : m_triesOther;
        CTimeValueWrapper wait = tries.Failed(m_dwCurUrlIndex_other, nResult);
        if (playlist) {
            if (bMissing || tries.Spent()) {
                GiveUpPlaylist(name, nResult);
                wait = CTimeValueWrapper(0L);
            } else {
                m_downloads_other.push_back(name);
            }
        } else if (bMissing || !m_pageTries.Failed(name)) {
            // A side file is asked for again once play needs it.
            if (bMissing) {
                m_pageTries.GiveUp(name);
            }
            SayFault(name, nResult);
            wait = CTimeValueWrapper(0L);
        } else {
            m_downloads_other.push_back(name);
            wait = CPageFileTries::RetryPeriod();
        }
        if (m_vectorBaseURL.size() > 1) {
            SwitchCdn(m_dwCurUrlIndex_other, "other request switch cdn m_dwCurUrlIndex_other=", &tries);
        }
        m_timerOther.Schedule(this, wait, 1);
        return;
    }
    m_timerOther.Schedule(this, CTimeValueWrapper(0L), 1);
    std::string path;
    const bool kept = CachePath(name, path) && RV_SUCCEEDED(HlsCacheFile::SaveFileData(m_strCachePath, name, body));
    if (!kept) {
        // A playlist is read from its body all the same; a side file, read
        // from the cache, cannot be had.
        RV_LOG_ERROR_THIS("other request write data file failed,file=" << path);
        SayFault(name, RV_ERROR_FILE_OPEN);
        if (!playlist) {
            m_pageTries.GiveUp(name);
            return;
        }
    }
    const DWORD bw = m_pRequestOther->GetBW();
    m_cdns.Set(m_dwCurUrlIndex_other, bw);
    RV_LOG_INFO_THIS("other request dowonload data file ok ,filename=" << name << ", dwBandwidth=" << bw
                                                                       << ", m_vectorBpsURL["
                                                                       << m_dwCurUrlIndex_other
                                                                       << "]=" << m_cdns.Text(m_dwCurUrlIndex_other));
    const bool slow = m_vectorBaseURL.size() > 1 && m_cdns.Get(m_dwCurUrlIndex_other) < kSideFileBps;
    if (playlist) {
        OnM3u8Arrival(name, body, FALSE);
    } else {
        OnIndexFileArrival(path);
    }
    if (slow) {
        SwitchCdn(m_dwCurUrlIndex_other, "other request switch cdn m_dwCurUrlIndex_other=");
    }
}

void CHlsPlayer::GiveUpPlaylist(const std::string& strName, int nResult)
{
    SayFault(strName, nResult);
    const BOOL audioOnly = strName == m_strM3u8AudioFileName;
    BYTE& waiting = audioOnly ? m_bWaitSwitchAudioOnly : m_bWaitSwitchAudioVideo;
    if (!waiting) {
        return;
    }
    // Play goes on with the playlist it has; the video is as it plays.
    RV_LOG_ERROR_THIS("switch failed, its playlist cannot be had, file=" << strName);
    waiting = 0;
    m_bNoVideo = m_bAudioOnly;
}

void CHlsPlayer::OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data)
{
    // An error status says the file is not there, unless it is the server's
    // own (5xx): that says nothing of the file, and is a failed try, asked
    // again (from another CDN where there are several) as after a lost
    // connection.
    bool missing = nResult == RV_ERROR_NETWORK_UNKNOWN_STATUS;
    if (missing && pRequest && IsServerError(pRequest->GetResponseStatus())) {
        RV_LOG_WARN_THIS("server error " << pRequest->GetResponseStatus()
                                         << ", url=" << AddressForLog(pRequest->GetURL()));
        missing = false;
    }
    if (pRequest && pRequest == m_pRequestHls.Get()) {
        if (m_ps == PS_NONE) {
            OnFirstM3u8End(nResult, missing, data);
        } else {
            OnSegmentEnd(nResult, missing, data);
        }
    } else if (pRequest && pRequest == m_pRequestData.Get()) {
        OnDataEnd(nResult, missing, data);
    } else if (pRequest && pRequest == m_pRequestOther.Get()) {
        OnOtherEnd(nResult, missing, data);
    } else {
        RV_LOG_ERROR_THIS("unknow request  pRequest =" << static_cast<void*>(pRequest));
    }
}
