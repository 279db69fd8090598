// The HLS reader's playlists: the M3U8 subset it reads, the first playlist
// that makes it ready, and the second one, which may complete a switch
// between audio+video and audio only.
//
//   playlist = *line                       ; LF or CR LF ends a line
//   line     = "#EXT-X-TARGETDURATION:" seconds
//            / "#EXTINF:" seconds ["," title]
//            / uri                         ; the first after an #EXTINF
#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "playback/cache/file_data.h"
#include "playback/index/record_index_text.h"
#include "playback/sources/hls/hls_cache_file.h"
#include "playback/sources/hls/hls_player.h"

namespace {

// ParseM3u8 looks for these tags anywhere in a line, not just at its start, so bytes ahead of a
// tag do not hide it.
const char kTagM3u[] = "#EXTM3U";
const char kTagVersion[] = "#EXT-X-VERSION";
const char kTagTargetDuration[] = "#EXT-X-TARGETDURATION";
const char kTagInf[] = "#EXTINF";

// A first playlist longer than this measures the CDN it came from.
constexpr size_t kMeasurableBytes = 20480;

// Seconds as milliseconds; 0, as when missing, for a value out of range.
DWORD Milliseconds(const char* text)
{
    // ms keeps its 0 when the value is refused. atof stops at the first character that is no part
    // of a number, so "9.5,title" gives 9500 and the title needs no cutting off; text with no
    // number gives 0.
    DWORD ms = 0;
    ToDwordIfInRange(atof(text) * 1000, ms);
    return ms;
}

// The folder of a playlist name, "/" included: segments are named from it.
std::string FolderPrefix(const std::string& name)
{
    // A backslash counts only when the name has no "/" at all. "a/b/list.m3u8" gives "a/b/", and a
    // bare "list.m3u8" gives an empty prefix.
    size_t cut = name.rfind('/');
    if (cut == std::string::npos) {
        cut = name.rfind('\\');
    }
    return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

}  // namespace

// Appends to list without clearing it first, so a caller that reads a playlist again must empty
// the list itself, as OnM3u8Arrival does. A bad time or name empties the list; m_dwSegDuration
// changes only on success.
int CHlsPlayer::ParseM3u8(const std::string& strData, const std::string& strPrefix,
                          std::vector<CM3u8SubInfo>& list)
{
    // pending means an #EXTINF was read and its uri is still to come. start and stop are running
    // sums in milliseconds and last is the latest duration: segments of 10 and 8 seconds get 0 to
    // 10000, then 10000 to 18000.
    bool pending = false;
    DWORD start = 0;
    DWORD stop = 0;
    DWORD last = 0;
    DWORD target = 0;
    for (size_t pos = 0; pos < strData.size();) {
        size_t end = strData.find('\n', pos);
        // A last line without its LF still counts.
        const size_t next = end == std::string::npos ? strData.size() : end + 1;
        if (end == std::string::npos) {
            end = strData.size();
        }
        // The test against pos keeps an empty line from looking at the character before it, which
        // would be out of range at the start of the text.
        if (end > pos && strData[end - 1] == '\r') {
            --end;
        }
        const std::string line = strData.substr(pos, end - pos);
        // Moved on before the line is looked at, so that each continue below goes to the next line
        // instead of reading this one again.
        pos = next;

        // Blank lines and other "#" lines between an #EXTINF and its uri leave pending set. A uri
        // with no #EXTINF before it matches no tag below and is ignored.
        if (pending && !line.empty() && line[0] != '#') {
            // stop is start plus the latest duration, so it can be the smaller one only when the
            // sum has run past 32 bits, at about 49 days.
            if (stop < start) {
                RV_LOG_ERROR_THIS("error,dwStartTimeStamp=" << start << ", dwStopTimeStamp=" << stop);
                list.clear();
                return RV_ERROR_FAILURE;
            }
            CM3u8SubInfo info;
            info.m_dwStartTimeStamp = start;
            info.m_dwStopTimeStamp = stop;
            // The query is dropped, so "a1.ts?k=2" under the prefix "rec/" becomes "rec/a1.ts".
            // With no "?" find returns npos and substr takes the whole line.
            info.m_strFileName = strPrefix + line.substr(0, line.find('?'));
            if (!IsSafeRelativePath(info.m_strFileName)) {
                // The name becomes a path in the cache folder.
                RV_LOG_ERROR_THIS("error,refused segment name=" << info.m_strFileName);
                // One refused name gives up the segments already read as well, so the caller sees
                // an empty list and not half a playlist.
                list.clear();
                return RV_ERROR_FAILURE;
            }
            list.push_back(info);
            pending = false;
            continue;
        }
        size_t at;
        if (line.find(kTagM3u) != std::string::npos) {
            continue;
        }
        if ((at = line.find(kTagVersion)) != std::string::npos) {
            continue;  // read by the format, used by nothing here
        }
        if ((at = line.find(kTagTargetDuration)) != std::string::npos) {
            // 22 is the 21 characters of the tag plus its colon. A tag with nothing after the
            // colon leaves target as it was.
            if (line.size() > at + 22) {
                target = Milliseconds(line.c_str() + at + 22);
            }
            continue;
        }
        if ((at = line.find(kTagInf)) != std::string::npos) {
            pending = true;
            // The previous duration must go into start before last is overwritten, and the new one
            // into stop after it; in another order the segments would overlap or leave gaps.
            start += last;
            last = line.size() > at + 8 ? Milliseconds(line.c_str() + at + 8) : 0;
            stop += last;
        }
    }
    if (target == 0) {
        RV_LOG_ERROR_THIS("error,EXT-X-TARGETDURATION=" << target);
        return RV_ERROR_FAILURE;
    }
    m_dwSegDuration = target;
    return RV_OK;
}

// With bIsFile strData is the path of a file to read, otherwise it is the playlist text itself.
// The result is judged by what parsing leaves behind: segments in the list and a segment duration
// other than 0.
int CHlsPlayer::ProsseM3u8(const std::string& strData, BOOL bIsFile, BOOL bAudioOnly)
{
    std::string text;
    if (bIsFile) {
        GetFileData(strData, text);
    } else {
        text = strData;
    }
    std::vector<CM3u8SubInfo>& list = bAudioOnly ? m_m3u8audios : m_m3u8s;
    if (text.empty()) {
        RV_LOG_ERROR_THIS("error:m3u8 data is empty!!!");
        return RV_ERROR_FAILURE;
    }
    const std::string& name = PlaylistName(bAudioOnly);
    const std::string prefix = FolderPrefix(name);
    ParseM3u8(text, prefix, list);
    RV_LOG_INFO_THIS("parse m3u8,strFile=" << name << ", strFilePrefix=" << prefix << ", bAudioOnly=" << bAudioOnly
                                           << ", m_m3u8s size=" << m_m3u8s.size()
                                           << ", m_m3u8audios size=" << m_m3u8audios.size()
                                           << ", m_dwSegDuration=" << m_dwSegDuration);
    if (list.empty() || m_dwSegDuration == 0) {
        RV_LOG_ERROR_THIS("error:m3u8 list size=" << list.size() << " SegDuration=" << m_dwSegDuration);
        return RV_ERROR_FAILURE;
    }
    // The first playlist to get this far starts the player and calls OnInit; while m_ps is set, a
    // later one just fills its list.
    if (m_ps != PS_NONE) {
        return RV_OK;
    }
    m_ps = PS_INIT;
    if (m_bPlayInDownload) {
        m_strCacheTs.clear();
        m_tsReader.Init(m_strCacheTs, TRUE, FALSE, 0);
        RV_LOG_INFO_THIS("play in download start...");
    }
    // The download window opens at the current segment, and must be set before the timer below is
    // scheduled, with no delay, to start the downloading.
    m_dwCurDlIndex = m_dwCurIndex;
    m_dwEndDlIndex = m_dwCurIndex + kDownloadWindow;
    m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
    const DWORD total = GetTotalTimeByHls(m_bAudioOnly);
    const bool video = m_xmlReader.HaveVideo(FALSE, 0);
    if (m_pSink) {
        m_pSink->OnInit(RV_OK, 1, video ? 1 : 0, 0, 0, total, nullptr, FLV_SOUND_AAC, FLV_VIDEO_CODEC_AVC);
    }
    RV_LOG_INFO_THIS("init ok...");
    return RV_OK;
}

// Can be called again for a retry: it drops the old request and the text gathered so far, then
// asks the CDN that m_dwCurUrlIndex_hls now points to.
int CHlsPlayer::DownloadFirstM3u8()
{
    m_dwDownloadStartTick = get_tick_count();
    const std::string& name = PlaylistName(m_bAudioOnly);
    m_strCacheM3u8.clear();
    ReleaseRequest(m_pRequestHls);
    m_pRequestHls = CreateHttpRequest();
    // Get with a dot belongs to the smart pointer and tests for null; Get with an arrow, further
    // down, is the HTTP request itself.
    if (!m_pRequestHls.Get()) {
        return RV_ERROR_FAILURE;
    }
    const std::string url = m_vectorBaseURL[m_dwCurUrlIndex_hls] + name;
    const int rv = m_pRequestHls->Get(url, this, 2, 0, FALSE);
    RV_LOG_INFO_THIS("start download m3u8 file,rv=" << rv << ", URL=" << url);
    return rv;
}

void CHlsPlayer::OnFirstM3u8End(int nResult, bool bMissing, CDataPackage& data)
{
    const std::string body = RV_SUCCEEDED(nResult) ? data.FlattenPackage() : std::string();
    // A transfer can succeed and still bring something other than the playlist. That is turned
    // into a failure here, so it takes the same retry path as a failed transfer.
    if (RV_SUCCEEDED(nResult) && !CouldBeTheFile(PlaylistName(m_bAudioOnly), m_strCacheM3u8 + body)) {
        m_strCacheM3u8.clear();
        nResult = RV_ERROR_FAILURE;
    }
    if (RV_FAILED(nResult)) {
        RV_LOG_ERROR_THIS("main request m3u8 file failed, code =" << nResult
                                                                  << ", m_vectorBpsURL.size=" << m_cdns.Count());
        CHlsFileTries& tries = PlaylistTries(m_bAudioOnly);
        // Counted before SwitchCdn below, so that the failure is put down to the CDN that was
        // asked and not to the next one.
        const CTimeValueWrapper wait = tries.Failed(m_dwCurUrlIndex_hls, nResult);
        // Not there, or failed a few times on every CDN: the recording
        // cannot be opened.
        if (bMissing || tries.Spent()) {
            ReleaseRequest(m_pRequestHls);
            SayFault(PlaylistName(m_bAudioOnly), nResult);
            ReportInitFailure(nResult);
            return;
        }
        SwitchCdn(m_dwCurUrlIndex_hls, "main request switch cdn 1 m_dwCurUrlIndex_hls=", &tries);
        m_timerDownload.Schedule(this, wait, 1);
        return;
    }
    m_strCacheM3u8 += body;
    RV_LOG_INFO_THIS("main request get m3u8 file success and Parse rv=" << nResult << ", m_strCacheM3u8.size="
                                                                       << m_strCacheM3u8.size());
    // Parsed before it is saved, so a text that does not parse never reaches the cache folder.
    // Such a failure ends the opening at once, without trying another CDN.
    const int parsed = ProsseM3u8(m_strCacheM3u8, FALSE, m_bAudioOnly);
    if (RV_FAILED(parsed)) {
        RV_LOG_ERROR_THIS("ParseM3u8 fail");
        ReleaseRequest(m_pRequestHls);
        ReportInitFailure(parsed);
        return;
    }
    const std::string& name = PlaylistName(m_bAudioOnly);
    std::string path;
    // A failed save is reported but does not stop play, since the segments are already in the list
    // in memory.
    if (!CachePath(name, path) || RV_FAILED(HlsCacheFile::SaveFileData(m_strCachePath, name, m_strCacheM3u8))) {
        RV_LOG_ERROR_THIS("main request write m3u8 file failed,file=" << path);
        SayFault(name, RV_ERROR_FILE_OPEN);
    }
    (m_bAudioOnly ? m_bM3u8AudioOnlyOK : m_bM3u8OK) = 1;
    RV_LOG_INFO_THIS("main 1 m3u8 total time=" << GetTotalTimeByHls(m_bAudioOnly));
    // A start seek needs both the playlist and the record index. ProsseRecordXml has the same step
    // for when the index is the later one, and setting kNone afterwards keeps the seek from being
    // done twice.
    if (m_dwStartSeekTime != kNone && m_bRecordXmlOK) {
        RV_LOG_INFO_THIS("main 1 start seek time=" << m_dwStartSeekTime);
        DWORD reached = 0;
        Skip_i(m_dwStartSeekTime, reached, nullptr, true);
        m_dwStartSeekTime = kNone;
    }
    const std::string& other = PlaylistName(!m_bAudioOnly);
    if (!other.empty()) {
        m_downloads_other.push_back(other);
    }
    if (m_pRequestHls.Get() && m_strCacheM3u8.size() > kMeasurableBytes) {
        // The bandwidth is read from the request, so this has to come before the release at the
        // end.
        m_cdns.Set(m_dwCurUrlIndex_hls, m_pRequestHls->GetBW());
        RV_LOG_INFO_THIS("main SetCdnBps dwBandwidth=" << m_pRequestHls->GetBW()
                                                       << ", m_vectorBpsURL.size=" << m_cdns.Count()
                                                       << " m_vectorBpsURL[" << m_dwCurUrlIndex_hls
                                                       << "]=" << m_cdns.Text(m_dwCurUrlIndex_hls));
        if (m_vectorBaseURL.size() > 1 && m_cdns.Get(m_dwCurUrlIndex_hls) < m_dwBandwidth) {
            SwitchCdn(m_dwCurUrlIndex_hls, "main request switch cdn 1 m_dwCurUrlIndex_hls=");
        }
    }
    ReleaseRequest(m_pRequestHls);
}

// Clears the wait flag and sets the new mode before it seeks, so the seek runs with that mode in
// force. It goes to m_dwLastTagTime, the place play had reached, and a null szLine just means no
// log line.
void CHlsPlayer::CompleteSwitch(BOOL bAudioOnly, const char* szLine)
{
    BYTE& flag = bAudioOnly ? m_bWaitSwitchAudioOnly : m_bWaitSwitchAudioVideo;
    flag = 0;
    m_bAudioOnly = bAudioOnly ? 1 : 0;
    if (szLine) {
        RV_LOG_INFO_THIS(szLine << m_dwLastTagTime);
    }
    DWORD reached = 0;
    SkipWhilePlaying(m_dwLastTagTime, reached, nullptr, false);
}

void CHlsPlayer::OnM3u8Arrival(const std::string& strName, const std::string& strData, BOOL bIsFile)
{
    // When both modes share one playlist name, the arrival counts as audio+video.
    const BOOL audioOnly = strName == m_strM3u8AudioFileName && strName != m_strM3u8FileName;
    (audioOnly ? m_m3u8audios : m_m3u8s).clear();
    ProsseM3u8(strData, bIsFile, audioOnly);
    (audioOnly ? m_bM3u8AudioOnlyOK : m_bM3u8OK) = 1;

    // A switch towards the other mode is completed by this playlist too.
    if (!audioOnly && m_bWaitSwitchAudioOnly) {
        RV_LOG_INFO_THIS((bIsFile ? "other 6 SwitchAudioOnly audioonly file dowload ok "
                                  : "other SwitchAudioOnly audioonly file dowload ok "));
        CompleteSwitch(TRUE, nullptr);
    } else if (audioOnly && m_bWaitSwitchAudioVideo) {
        RV_LOG_INFO_THIS("other SwitchAudioOnly audiovideo file dowload ok ");
        CompleteSwitch(FALSE, nullptr);
    }
    const DWORD total = GetTotalTimeByHls(audioOnly);
    if (!bIsFile) {
        RV_LOG_INFO_THIS((audioOnly ? "other 3 m3u8 audioonly total time=" : "other 2 m3u8 total time=") << total);
        // The start seek is done here only when the playlist that came is the one for the mode in
        // force; the other mode's playlist leaves it waiting.
        if (audioOnly == static_cast<BOOL>(m_bAudioOnly) && m_dwStartSeekTime != kNone && m_bRecordXmlOK) {
            RV_LOG_INFO_THIS((audioOnly ? "other 3 start seek time=" : "other 2 start seek time=")
                             << m_dwStartSeekTime);
            DWORD reached = 0;
            Skip_i(m_dwStartSeekTime, reached, nullptr, true);
            m_dwStartSeekTime = kNone;
            return;
        }
    } else if (audioOnly) {
        RV_LOG_INFO_THIS("other 4 m3u8 audioonly total time=" << total);
    }
    // The usual end of a switch: the playlist it was waiting for has come. A switch already
    // completed above has its flag cleared and is not completed again.
    if (audioOnly && m_bWaitSwitchAudioOnly) {
        CompleteSwitch(TRUE, bIsFile ? "other 5 Skip seek time=" : "other 3 Skip seek time=");
    } else if (!audioOnly && m_bWaitSwitchAudioVideo) {
        CompleteSwitch(FALSE, bIsFile ? "other 7 Skip seek time=" : nullptr);
    }
}
