// The HLS reader's object, its configuration check, the play-state machine
// (Init, Start, Pause, Stop), the switch between the two playlists and the
// end of its life.
#include "playback/sources/hls/hls_player.h"

#include <algorithm>
#include <sstream>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "playback/sources/hls/hls_cache_file.h"

// The list is moved along, not reordered: its order gives the index by which the CDNs are known
// from here on.
IDFlvReader* CreateHlsPlayer(IDFlvReaderSink* pSink, std::vector<std::string> vectorBaseURL,
                             const std::string& strXmlFile, const std::string& strM3u8Path,
                             const std::string& strM3u8AudioOnlyPath, const std::string& strCachePath,
                             DWORD dwBandwidth, BOOL bAudioOnly, BOOL bMobile, BOOL bDocBySWF,
                             const std::string& RecordID)
{
    return new CHlsPlayer(pSink, std::move(vectorBaseURL), strXmlFile, strM3u8Path, strM3u8AudioOnlyPath,
                          strCachePath, dwBandwidth, bAudioOnly, bMobile, bDocBySWF, RecordID);
}

// The counts are taken from m_vectorBaseURL, not from the parameter, which has been moved from by
// then. This relies on the header declaring m_vectorBaseURL ahead of m_cdns and the tries, because
// members are initialized in the order of declaration. The same holds for the audio tick, which
// the video tick copies.
CHlsPlayer::CHlsPlayer(IDFlvReaderSink* pSink, std::vector<std::string> vectorBaseURL,
                       const std::string& strXmlFile, const std::string& strM3u8Path,
                       const std::string& strM3u8AudioOnlyPath, const std::string& strCachePath,
                       DWORD dwBandwidth, BOOL bAudioOnly, BOOL bMobile, BOOL bDocBySWF,
                       const std::string& RecordID)
    : m_pSink(pSink),
      m_vectorBaseURL(std::move(vectorBaseURL)),
      m_cdns(m_vectorBaseURL.size()),
      m_strXmlFileName(strXmlFile),
      m_strM3u8FileName(strM3u8Path),
      m_strM3u8AudioFileName(strM3u8AudioOnlyPath),
      m_strCachePath(strCachePath),
      m_dwBandwidth(dwBandwidth),
      m_bAudioOnly(bAudioOnly ? 1 : 0),
      m_bMobile(bMobile ? 1 : 0),
      m_bDocBySWF(bDocBySWF ? 1 : 0),
      m_strRecordID(RecordID),
      m_bHaveRecordID(RecordID.empty() ? 0 : 1),
      m_triesM3u8(m_vectorBaseURL.size()),
      m_triesM3u8Audio(m_vectorBaseURL.size()),
      m_triesSegment(m_vectorBaseURL.size()),
      m_triesData(m_vectorBaseURL.size()),
      m_triesOther(m_vectorBaseURL.size()),
      m_dwOpenAudioTick(get_tick_count()),
      m_dwOpenVideoTick(m_dwOpenAudioTick)
{
    std::ostringstream urls;
    urls << "[";
    for (const std::string& url : m_vectorBaseURL) {
        urls << url << ";";
    }
    urls << "]";
    RV_LOG_INFO_THIS("BUILD TIME=" << __DATE__ << " " << __TIME__ << ", strBaseURL=" << urls.str()
                                   << ", strXmlFile=" << strXmlFile << ", strM3u8Path=" << strM3u8Path
                                   << ", strM3u8AudioOnlyPath=" << strM3u8AudioOnlyPath
                                   << ", strCachePath=" << strCachePath << ", dwBandwidth=" << dwBandwidth
                                   << ", bAudioOnly=" << bAudioOnly << ", bMobile=" << bMobile
                                   << ", bDocBySWF=" << bDocBySWF << ", RecordID=" << RecordID);
}

CHlsPlayer::~CHlsPlayer()
{
    RV_LOG_INFO_THIS("destory begin...");
    // The sink is forgotten first, so that methods which test m_pSink tell it nothing more while
    // the requests and timers are taken down.
    m_pSink = nullptr;
    for (CSmartPointer<IHttpRequest>* request : {&m_pRequestHls, &m_pRequestOther, &m_pRequestData}) {
        ReleaseRequest(*request);
    }
    for (CTimerWrapper* timer : {&m_timerPlay, &m_timerData, &m_timerOther, &m_timerDownload, &m_timerTimeout}) {
        timer->Cancel();
    }
    m_pageIndex.Clear();
    RV_LOG_INFO_THIS("destory end...");
}

const std::string& CHlsPlayer::PlaylistName(BOOL bAudioOnly) const
{
    return bAudioOnly ? m_strM3u8AudioFileName : m_strM3u8FileName;
}

// Copies the entry out; when the index is past the end of the list, info stays as the caller had
// it.
BOOL CHlsPlayer::GetInfoByIndex(DWORD dwIndex, CM3u8SubInfo& info, BOOL bAudioOnly) const
{
    const std::vector<CM3u8SubInfo>& list = bAudioOnly ? m_m3u8audios : m_m3u8s;
    if (dwIndex >= list.size()) {
        return FALSE;
    }
    info = list[dwIndex];
    return TRUE;
}

CHlsFileTries& CHlsPlayer::PlaylistTries(BOOL bAudioOnly)
{
    return bAudioOnly ? m_triesM3u8Audio : m_triesM3u8;
}

void CHlsPlayer::SayFault(const std::string& strName, int nCode)
{
    // insert reports false for a pair that is already in the set. The key is name and code
    // together, so a file that fails with 10001 and later with 10008 is said twice, once for each.
    if (!m_faultsSaid.insert({strName, nCode}).second) {
        return;
    }
    RV_LOG_ERROR_THIS("file cannot be had, code=" << nCode << ", file=" << strName);
    if (m_pSink) {
        m_pSink->OnStatus(nCode);
    }
}

void CHlsPlayer::ReportInitFailure(int nResult)
{
    if (m_pSink) {
        m_pSink->OnInit(nResult, 0, 0, 0, 0, 0, nullptr, FLV_SOUND_AAC, FLV_VIDEO_CODEC_AVC);
    }
}

// Checks the configuration, then takes the first playlist from the cache or starts its download.
// dwInitTime is only logged here, so it does not choose where play begins. A refused configuration
// returns before any member is changed.
int CHlsPlayer::Init(DWORD dwInitTime, BOOL bDocByData, BOOL bDocBySwf)
{
    RV_LOG_INFO_THIS("dwInitTime=" << dwInitTime << ", bDocByData=" << bDocByData << ", bDocBySwf=" << bDocBySwf);
    // Just the playlist to be played first needs a name; a missing name for the other one shows
    // when SwitchAudioOnly asks for it.
    if (!m_pSink || m_vectorBaseURL.empty() || m_strXmlFileName.empty() || m_strCachePath.empty() ||
        m_dwBandwidth == 0 || PlaylistName(m_bAudioOnly).empty()) {
        RV_LOG_ERROR_THIS("parament error,m_pSink=" << static_cast<void*>(m_pSink)
                                                     << ", m_vectorBaseURL.size=" << m_vectorBaseURL.size()
                                                     << ", m_strXmlFileName=" << m_strXmlFileName
                                                     << ", m_strCachePath=" << m_strCachePath
                                                     << ", m_dwBandwidth=" << m_dwBandwidth
                                                     << ", m_strM3u8FileName=" << m_strM3u8FileName
                                                     << ", m_strM3u8AudioFileName=" << m_strM3u8AudioFileName
                                                     << ", m_bAudioOnly=" << static_cast<int>(m_bAudioOnly));
        return RV_ERROR_FAILURE;
    }
    // Start refuses to run in this state, so a repeated Init closes it until m_ps is PS_INIT
    // again.
    m_ps = PS_NONE;
    m_bDocByData = bDocByData ? 1 : 0;
    // This replaces the value that the constructor was given.
    m_bDocBySWF = bDocBySwf ? 1 : 0;
    m_bPlayInDownload = 1;
    const std::string& name = PlaylistName(m_bAudioOnly);
    if (IsCached(name)) {
        RV_LOG_INFO_THIS("m3u8 file already downloaded and parse,url=" << name);
        std::string path;
        CachePath(name, path);
        // TRUE says that the first argument is a path and not the playlist's text. The playlist is
        // handled within this call, and its result becomes that of Init.
        return ProsseM3u8(path, TRUE, m_bAudioOnly);
    }
    return DownloadFirstM3u8();
}

// Begins play from PS_INIT. Despite its name, dwSecPackageWhenStart is handed to the seek as its
// timestamp, with 0 for no seek. The other two arguments are only logged.
int CHlsPlayer::Start(DWORD dwSecPackageWhenStart, BOOL bAddAdtsHeader, BOOL bForceGetAllDataInCall)
{
    RV_LOG_INFO_THIS("dwSecPackageWhenStart=" << dwSecPackageWhenStart << ", bAddAdtsHeader=" << bAddAdtsHeader
                                              << ", bForceGetAllDataInCall=" << bForceGetAllDataInCall
                                              << ", m_ps=" << m_ps);
    if (m_ps != PS_INIT) {
        return RV_ERROR_INVALID_STATE;
    }
    m_ps = PS_PLAY;
    // The clock starts unset. kNone marks that, since 0 can be a real time or tick.
    m_dwStartTime = kNone;
    m_dwEndTick = kNone;
    m_bStopSent = 0;
    m_dwStartTsTime = 0;
    m_dwStartTagTime = kNone;
    m_dwStartAdjustTime = kNone;
    // The first round runs at once and not a tick later. It comes after the state and clock are
    // set, so it already sees PS_PLAY and the fresh values.
    Play();
    if (dwSecPackageWhenStart != 0) {
        DWORD reached = 0;
        // The true moves the index's events to the new time along with the media; the time reached
        // is of no use here and is dropped.
        Skip_i(dwSecPackageWhenStart, reached, nullptr, true);
    }
    // Each timer is scheduled just when it is not yet running, so one that is already set keeps
    // its timing.
    if (!m_timerPlay.IsScheduled()) {
        m_timerPlay.Schedule(this, CTimeValueWrapper(kPlaySeconds), 0);
        m_waiting_play = 0;
    }
    if (!m_timerData.IsScheduled()) {
        m_timerData.Schedule(this, CTimeValueWrapper(0L), 1);
    }
    if (!m_timerOther.IsScheduled()) {
        m_timerOther.Schedule(this, CTimeValueWrapper(0L), 1);
    }
    if (!m_timerTimeout.IsScheduled()) {
        m_timerTimeout.Schedule(this, CTimeValueWrapper(kTimeoutSeconds), 0);
    }
    return RV_OK;
}

// Answers RV_OK in any state, but acts only on PS_PLAY when pausing and on PS_PAUSE when resuming.
// A pause cancels the play timer alone: the download, data, other and timeout timers stay, so
// files can still be fetched meanwhile.
int CHlsPlayer::Pause(BOOL bPause)
{
    RV_LOG_INFO_THIS("bPause=" << bPause << ", m_ps=" << m_ps);
    if (bPause) {
        if (m_ps == PS_PLAY) {
            // Without this, the time spent in the pause would count as played and the units after
            // it would be due at once.
            HoldClock();
            m_ps = PS_PAUSE;
            m_timerPlay.Cancel();
            m_waiting_play = 0;
        }
        return RV_OK;
    }
    if (m_ps != PS_PAUSE) {
        return RV_OK;
    }
    // The state and the timer are set before OnPlay, so that a sink which asks for the state
    // inside that call finds PS_PLAY.
    m_ps = PS_PLAY;
    m_timerPlay.Schedule(this, CTimeValueWrapper(kPlaySeconds), 0);
    m_waiting_play = 0;
    if (m_pSink) {
        m_pSink->OnPlay();
    }
    return RV_OK;
}

// Ends the activity but keeps the object and its sink, which is not called from here. Neither
// Pause nor Start leads out of PS_STOP, since they ask for PS_PAUSE and PS_INIT.
int CHlsPlayer::Stop()
{
    RV_LOG_INFO_THIS("stop");
    // Set before the requests are released, so that whatever looks at the state from here on finds
    // play ended.
    m_ps = PS_STOP;
    for (CSmartPointer<IHttpRequest>* request : {&m_pRequestHls, &m_pRequestOther, &m_pRequestData}) {
        ReleaseRequest(*request);
    }
    m_waiting_play = 0;
    for (CTimerWrapper* timer : {&m_timerPlay, &m_timerData, &m_timerOther, &m_timerDownload, &m_timerTimeout}) {
        timer->Cancel();
    }
    return RV_OK;
}

// Both outputs stay untouched, so the caller must look at the result before using them.
int CHlsPlayer::QueryTimestamp(DWORD /*dwTimeStamp*/, DWORD& /*dwKeyTimeStamp*/, DWORD& /*dwPos*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHlsPlayer::QueryDocumentXML(std::string& /*strXML*/, BOOL /*bWholeConf*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CHlsPlayer::NotifyXmlOK()
{
    RV_LOG_INFO_THIS("parse xml filename=" << m_strXmlFileName);
    // The name goes on as configured, without the cache folder in front of it.
    return ProsseRecordXml(m_strXmlFileName);
}

// Switches at once when the wanted playlist is parsed, else queues its file and leaves a mark for
// the switch to be made later. RV_OK therefore does not mean that the switch has happened: until
// then m_bAudioOnly keeps its old value and play stays with the playlist it has.
int CHlsPlayer::SwitchAudioOnly(BOOL bAudioOnly)
{
    RV_LOG_INFO_THIS("bAudioOnly=" << bAudioOnly << ", m_bAudioOnly=" << static_cast<int>(m_bAudioOnly));
    // Brought to 0 or 1 because it is compared with m_bAudioOnly below: a BOOL of 2 would else
    // count as a change from 1.
    const BYTE wanted = bAudioOnly ? 1 : 0;
    const std::string& name = PlaylistName(wanted);
    if (name.empty()) {
        RV_LOG_ERROR_THIS("m_strM3u8FileName=" << m_strM3u8FileName
                                               << ", m_strM3u8AudioFileName=" << m_strM3u8AudioFileName);
        return RV_ERROR_FAILURE;
    }
    if (wanted == m_bAudioOnly) {
        return RV_OK;
    }
    if (wanted ? m_bM3u8AudioOnlyOK : m_bM3u8OK) {
        m_bAudioOnly = wanted;
        DWORD reached = 0;
        // Seeks the new playlist to the last tag's time: left at 61000 ms in one, play goes on
        // from about 61000 in the other. The false leaves the events where they were, so they are
        // not handed out again. As this call resumes a paused reader, a switch during a pause also
        // ends the pause.
        SkipWhilePlaying(m_dwLastTagTime, reached, nullptr, false);
        return RV_OK;
    }
    // The file may be in transfer or still in the queue; both are looked at, so that a repeated
    // request does not queue it twice.
    const bool queued = name == m_strCurDownloadOtherFile ||
                        std::find(m_downloads_other.begin(), m_downloads_other.end(), name) != m_downloads_other.end();
    if (!queued) {
        // Asked for afresh, though it may have failed before.
        PlaylistTries(wanted).Restart();
        m_downloads_other.push_back(name);
    } else if (wanted) {
        // A repeated request for the audio playlist is logged but not refused: the mark below is
        // set all the same.
        RV_LOG_ERROR_THIS("m_downloads_other.size()=" << m_downloads_other.size() << ",m_strCurDownloadOtherFile"
                                                      << m_strCurDownloadOtherFile << ",m_strM3u8AudioFileName"
                                                      << m_strM3u8AudioFileName);
    }
    (wanted ? m_bWaitSwitchAudioOnly : m_bWaitSwitchAudioVideo) = 1;
    return RV_OK;
}
