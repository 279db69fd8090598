// The online reader's delivery clock: the FLV tags and the index events
// that have fallen due go out in one batch per tick; files are opened while
// they download and playback moves on from one sub-record to the next; at
// the end the events left go before the stop.
#include <algorithm>
#include <memory>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "media/flv_header.h"
#include "playback/reader/flv_tag_unit.h"
#include "playback/reader/sound_lead.h"
#include "playback/sources/online/flv_part_check.h"
#include "playback/sources/online/online_vod_player.h"

// Play sets the clock through ContinueAt, so the clock fields are written after it: the recording
// starts at 0 even when its first part begins later. A zero m_dwSeekTimeStamp tells OnWaitTimer
// that no seek is pending.
int COnlineVodPlayer::Start(DWORD /*dwSecPackageWhenStart*/, BOOL bAddAdtsHeader, BOOL /*bAllAtOnce*/)
{
    RV_ASSERT_RETURN(m_ps == PS_INIT, RV_ERROR_INVALID_STATE);
    m_ps = PS_PLAY;
    m_timeline.SetLength(m_xmlReader.GetTotalTimeStamp());
    // Before Play, which cancels it when a part it cannot have ends play.
    m_timerPlay.Schedule(this, CTimeValueWrapper(kTickSeconds), 0);
    Play(0, std::string(), FALSE);
    m_dwStartTime = get_tick_count();
    m_dwOffsetTimeStamp = 0;
    m_bAddAdtsHeader = bAddAdtsHeader;
    m_dwSeekTimeStamp = 0;
    m_dwLastTagTimeStamp = 0;
    m_dwHandedTime = 0;
    m_dwEndTime = kAllOnes;
    return RV_OK;
}

// Pausing twice, or before play, changes nothing. Resuming leaves the offset alone and only
// restarts the tick base, so the time spent paused is never counted.
int COnlineVodPlayer::Pause(BOOL bPause)
{
    RV_LOG_INFO_THIS("COnlineVodPlayer::Pause,bPause=" << bPause << ", m_ps=" << m_ps);
    if (bPause) {
        if (m_ps == PS_PLAY) {
            // The clock stands where it is, in a stretch without media too.
            m_dwOffsetTimeStamp = ClockPosition(get_tick_count());
            // Set after ClockPosition was read: in PS_PAUSE that method returns the bare offset,
            // and the time played since m_dwStartTime would be lost.
            m_ps = PS_PAUSE;
            m_timerPlay.Cancel();
        }
        return RV_OK;
    }
    if (m_ps != PS_PAUSE) {
        RV_ASSERT_FAILED("FALSE");
        return RV_OK;
    }
    m_timerPlay.Schedule(this, CTimeValueWrapper(kTickSeconds), 0);
    m_ps = PS_PLAY;
    m_dwStartTime = get_tick_count();
    RV_LOG_INFO_THIS("COnlineVodPlayer::Pause,m_dwStartTime=" << m_dwStartTime
                                                               << ",m_dwOffsetTimeStamp=" << m_dwOffsetTimeStamp);
    return RV_OK;
}

// Ends only the delivery tick. The state, the reader, the transfers and the other timers stay as
// they are.
int COnlineVodPlayer::Stop()
{
    m_timerPlay.Cancel();
    return RV_OK;
}

int COnlineVodPlayer::Speed(float fSpeed)
{
    // Zero, negative or NaN would stop the clock for good.
    if (!(fSpeed > 0.0f)) {
        return RV_ERROR_INVALID_ARG;
    }
    // On from where the clock stands at the old speed: the place heard,
    // which the tags handed over are ahead of by the lead.
    m_dwOffsetTimeStamp = ClockPosition(get_tick_count());
    // The old stretch is now fixed in the offset, so the new speed scales only what follows. With
    // offset 10000 and 2000 ms played at 1.5, the clock goes on from 13000; without the new base
    // those 2000 ms would be scaled again at the new speed.
    m_fSpeed = fSpeed;
    m_dwStartTime = get_tick_count();
    // The lead grows with the speed.
    HandDue();
    return RV_OK;
}

// Runs a tick out of turn. While paused nothing goes out, and the units wait for the resume.
void COnlineVodPlayer::HandDue()
{
    if (m_ps == PS_PLAY) {
        OnPlayTimer();
    }
}

int COnlineVodPlayer::QueryTimestamp(DWORD /*dwTimeStamp*/, DWORD& /*dwKeyTimeStamp*/, DWORD& /*dwPos*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int COnlineVodPlayer::QueryDocumentXML(std::string& /*strXML*/, BOOL /*bWholeConf*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

// With bFinished FALSE the file is still being written, and FinishWait later tells the reader that
// it is whole. The timeline restarts even if opening then fails.
std::unique_ptr<CFlvReader> COnlineVodPlayer::OpenFlv(const std::string& strPath, BOOL bFinished)
{
    m_timeline.Restart();
    std::unique_ptr<CFlvReader> reader(new CFlvReader);
    CKVFlvHeader header(1, 1);
    if (RV_FAILED(reader->Init(strPath, FALSE, bFinished)) || RV_FAILED(reader->ReadHeader(header))) {
        return nullptr;
    }
    return reader;
}

bool COnlineVodPlayer::OpenWholePart(const std::string& strName, const std::string& strPath)
{
    m_reader = OpenFlv(strPath, TRUE);
    if (!m_reader) {
        RV_LOG_WARN_THIS("COnlineVodPlayer, can't read the part, file=" << strPath);
        EndForPart(strName, RV_ERROR_FILE_OPEN);
    }
    return m_reader != nullptr;
}

// Finds the part that holds dwTimeStamp and either opens it from the folder or starts the wait for
// its download. Unless bNoPassOver is set, strFile is passed over in the search. A failure means
// that no part was found, which EndOfFile takes as the end of the recording.
int COnlineVodPlayer::Play(DWORD dwTimeStamp, const std::string& strFile, BOOL bNoPassOver)
{
    std::string name;
    DWORD start = 0;
    DWORD stop = 0;
    DWORD position = kAllOnes;
    int rv = RV_OK;
    if (!m_pRecords || m_pRecords->empty()) {
        name = m_xmlReader.GetMainFlvFileName();
    } else {
        rv = GetSubFlvInfo(dwTimeStamp, name, start, stop, position, bNoPassOver ? std::string() : strFile);
    }
    if (RV_FAILED(rv) || name.empty()) {
        RV_LOG_INFO_THIS("COnlineVodPlayer::Play,dwTimeSTamp=" << dwTimeStamp);
        return RV_FAILED(rv) ? rv : RV_ERROR_FAILURE;
    }
    // The part found is the one the caller named, so neither the reader nor the clock is touched.
    if (name == strFile) {
        m_strDownloadFLV = strFile;
        RV_LOG_INFO_THIS("COnlineVodPlayer::Play,same file=" << name);
        return RV_OK;
    }
    RV_LOG_INFO_THIS("COnlineVodPlayer::Play,dwTimeSTamp=" << dwTimeStamp << ",strFlvName=" << name
                                                             << ",dwIndex=" << static_cast<int>(position)
                                                             << ",m_nIndex=" << m_nIndex << ",dwStartTime=" << start);
    if (IsPartInFolder(name)) {
        m_reader.reset();
        std::string path;
        SavePathOf(name, path);
        if (!OpenWholePart(name, path)) {
            // EndForPart has already ended play. An error here would make EndOfFile end the
            // recording a second time.
            return RV_OK;
        }
        ContinueAt(start, get_tick_count());
        m_nIndex = static_cast<int>(position);
        // Its side files come as they would with the part fetched.
        AskForSideFiles();
        RV_LOG_INFO_THIS("COnlineVodPlayer::Play,m_dwOffsetTimeStamp=" << m_dwOffsetTimeStamp);
    } else {
        m_strDownloadFLV = name;
        bool fetching = false;
        if (m_main_request.Get()) {
            RV_LOG_INFO_THIS("COnlineVodPlayer::Play,main is download,cancel it,m_main_request="
                             << m_main_request.Get() << ", file=" << name);
            // A transfer whose URL holds the name is already bringing this part: it is kept, and
            // the wait timer fires at once. Any other transfer is dropped, and the new one gets
            // kFirstWaitSeconds before the first try to open its file.
            if (m_main_request->GetURL().find(name) == std::string::npos) {
                m_main_request->Destroy();
                m_main_request = nullptr;
            } else {
                fetching = true;
            }
        }
        // Before the download, which ends the wait when the part cannot be
        // had.
        m_timerWait.Schedule(this, CTimeValueWrapper(fetching ? 0.0 : kFirstWaitSeconds), 1);
        if (m_pSink) {
            m_pSink->OnPackage(std::list<CFlvData>());
        }
        if (!fetching) {
            m_nIndex = kNoIndex;
            Download(position);
        }
    }
    // For a recording with one main file, position is still kAllOnes, which becomes -1 here, the
    // same as kNoIndex.
    m_nPlayIndex = static_cast<int>(position);
    // ReadTag adds this start to the part's tags, so it has to be in place before the next tick
    // reads one.
    m_dwFlvOffSetTime = start;
    return RV_OK;
}

void COnlineVodPlayer::OnTimer(CTimerWrapper* pTimer)
{
    if (pTimer == &m_timerPlay) {
        OnPlayTimer();
    } else if (pTimer == &m_timerWait) {
        OnWaitTimer();
    } else if (pTimer == &m_timerEnd) {
        if (m_pSink) {
            m_pSink->OnStop(m_xmlReader.GetTotalTimeStamp());
        }
    } else if (pTimer == &m_timerPageRetry) {
        OnPageRetryTimer();
    } else if (pTimer == &m_timerRetry) {
        OnRetryTimer();
    }
}

// Tries to open the part while it downloads, and tries again every kWaitAgainSeconds until the
// header can be read and a pending seek succeeds. Until then m_reader stays null and OnPlayTimer
// hands out nothing.
void COnlineVodPlayer::OnWaitTimer()
{
    RV_LOG_INFO_THIS("COnlineVodPlayer::OnTimer,m_reader=" << m_reader.get()
                                                           << ",m_strDownloadFLV=" << m_strDownloadFLV);
    if (m_reader || m_strDownloadFLV.empty()) {
        return;
    }
    // A growing file that does not begin as FLV is no part; the end of its
    // transfer says so.
    std::string path;
    if (TransferPathOf(m_strDownloadFLV, path) && CouldBeFlvPart(path, 0)) {
        m_reader = OpenFlv(path, FALSE);
    }
    const DWORD sought = m_dwSeekTimeStamp;
    // The place sought may lie beyond the bytes on disk so far. The reader is dropped then, and
    // the next try starts from a fresh one.
    if (m_reader && sought != 0 && RV_FAILED(SeekAV())) {
        m_reader.reset();
    }
    if (!m_reader) {
        m_timerWait.Schedule(this, CTimeValueWrapper(kWaitAgainSeconds), 1);
        return;
    }
    // After a seek the clock runs from the place sought, where SeekAV put
    // it (a tag after a stretch without media waits there for its time);
    // else it goes on.
    if (sought != 0) {
        m_dwStartTime = get_tick_count();
        m_dwLastTagTimeStamp = sought;
    } else {
        ContinueAt(m_dwFlvOffSetTime, get_tick_count());
        m_dwLastTagTimeStamp = m_dwFlvOffSetTime;
        // A tag held from the file before must not go out as this one's. After a seek the held tag
        // is kept, for SeekAV may have left it there.
        m_pPendingTag = nullptr;
    }
    RV_LOG_INFO_THIS("COnlineVodPlayer::OnTimer,m_reader=" << m_reader.get() << ", begin to play,m_dwOffsetTimeStamp="
                                                           << m_dwOffsetTimeStamp
                                                           << ",m_dwFlvOffSetTime=" << m_dwFlvOffSetTime);
}

// The awaited part is whole. If the wait timer has not opened it yet, it is opened here from its
// final path and the seek is done on it; else play keeps its reader and place.
void COnlineVodPlayer::FinishWait(const std::string& strSavePath)
{
    if (!m_reader) {
        if (!OpenWholePart(m_strDownloadFLV, strSavePath)) {
            return;
        }
        ContinueAt(m_dwFlvOffSetTime, get_tick_count());
        RV_LOG_INFO_THIS("COnlineVodPlayer::OnEnd,m_dwOffsetTimeStamp=" << m_dwOffsetTimeStamp);
        SeekAV();
    } else {
        // From now on running out of tags means the end of the part, not a download that is
        // behind.
        m_reader->SetFinish(strSavePath);
    }
    m_timerWait.Cancel();
    m_strDownloadFLV.clear();
}

// The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
// The lead is scaled too, so 1000 ms after the start at speed 2 this gives 2000 plus twice
// kSoundLeadMs.
float COnlineVodPlayer::Elapsed(DWORD dwNow) const
{
    return static_cast<float>(dwNow - m_dwStartTime + kSoundLeadMs) * m_fSpeed;
}

// Leaves the sound lead out, unlike Elapsed: this is the place heard, not the place up to which
// units are handed over.
DWORD COnlineVodPlayer::ClockPosition(DWORD dwNow) const
{
    if (m_dwOffsetTimeStamp == kAllOnes || m_ps == PS_PAUSE) {
        return m_dwOffsetTimeStamp;
    }
    return m_dwOffsetTimeStamp + static_cast<DWORD>(static_cast<float>(dwNow - m_dwStartTime) * m_fSpeed);
}

// Called only when a tag is held back, which proves that the media up to the reported place have
// gone out. A download that is behind reports nothing.
void COnlineVodPlayer::ReportReached(DWORD dwNow)
{
    const DWORD position = ClockPosition(dwNow);
    if (m_pSink && position != kAllOnes && m_ps == PS_PLAY) {
        m_pSink->OnReached(LeadAhead(position, m_fSpeed));
    }
}

// The smaller value counts, since either can run ahead. With the clock at 5000 and media handed to
// 5200 it is 5000; in a stretch without media, with the clock at 9000, it is 5200.
DWORD COnlineVodPlayer::PlayedTime() const
{
    const DWORD position = ClockPosition(get_tick_count());
    return position == kAllOnes ? LeadBehind(m_dwHandedTime, m_fSpeed) : std::min(position, m_dwHandedTime);
}

// Takes the earlier of the clock and dwFrom. At 58500 with a part from 60000 the clock stays at
// 58500, so what was handed ahead is still played out; at 61000 it goes back to 60000, so the late
// media are not rushed.
void COnlineVodPlayer::ContinueAt(DWORD dwFrom, DWORD dwNow)
{
    const DWORD position = ClockPosition(dwNow);
    m_dwOffsetTimeStamp = position == kAllOnes || position > dwFrom ? dwFrom : position;
    m_dwStartTime = dwNow;
}


// The first test also keeps the unsigned subtraction from wrapping for a time before the offset.
// While the offset is kAllOnes any smaller time is due.
bool COnlineVodPlayer::IsTagDue(DWORD dwTime, DWORD dwNow) const
{
    return dwTime < m_dwOffsetTimeStamp || static_cast<float>(dwTime - m_dwOffsetTimeStamp) <= Elapsed(dwNow);
}

bool COnlineVodPlayer::IsEventDue(DWORD dwTime, DWORD dwNow) const
{
    return dwTime < m_dwOffsetTimeStamp || static_cast<float>(dwTime - m_dwOffsetTimeStamp) < Elapsed(dwNow);
}

int COnlineVodPlayer::ReadTag(CSmartPointer<CKVFlvTag>& tag)
{
    tag = nullptr;
    const int rv = m_reader->GetNextTag(tag.ParaInOut());
    if (RV_FAILED(rv) || !tag.Get()) {
        return rv;
    }
    // When the index says so, the tags keep the times they carry. Otherwise a tag at 40 ms in a
    // sub-record that starts at 60000 goes to the timeline as 60040.
    if (!m_xmlReader.SingleTimeStamp()) {
        tag->SetTimeStampOffset(m_dwFlvOffSetTime);
    }
    m_timeline.Place(*tag.Get());
    return rv;
}

// One tick: the held tag goes first, then tags are read until one is not due, the growing file has
// no more, or the read fails. The events passed on the way join the same batch, and a part that is
// finished leads on to the next.
void COnlineVodPlayer::OnPlayTimer()
{
    if (!m_reader) {
        if (m_dwEndTime != kAllOnes) {
            DeliverLast();
        }
        return;
    }
    const DWORD now = get_tick_count();
    std::list<CFlvData> list;
    DWORD last = 0;
    if (m_pPendingTag.Get()) {
        const DWORD time = m_pPendingTag->GetTimeStampAll();
        // While the held tag is not due nothing more is read, so at most one tag waits and the
        // order is kept.
        if (m_dwOffsetTimeStamp != kAllOnes && m_dwOffsetTimeStamp <= time && !IsTagDue(time, now)) {
            // Where the recording has no media for a while its events go
            // by the clock.
            DeliverEvents(list, 0, now);
            if (!list.empty() && m_pSink) {
                m_pSink->OnPackage(list);
            }
            ReportReached(now);
            return;
        }
        CFlvData data;
        if (RV_SUCCEEDED(Assign(data, *m_pPendingTag.Get()))) {
            list.push_back(std::move(data));
        }
        last = time;
        m_pPendingTag = nullptr;
    }
    bool held = false;
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        if (RV_FAILED(ReadTag(tag))) {
            break;
        }
        if (!tag.Get()) {
            // Time stands still while the download is behind.
            ContinueAt(m_dwLastTagTimeStamp, now);
            RV_LOG_INFO_THIS("COnlineVodPlayer::OnTimer,m_dwOffsetTimeStamp=" << m_dwOffsetTimeStamp);
            break;
        }
        if (tag->GetTagType() == TAG_TYPE_DATA) {
            continue;
        }
        const DWORD time = tag->GetTimeStampAll();
        // A time that steps back does not lower the mark, which ContinueAt uses when the download
        // falls behind. The tag itself is still handled.
        if (time < m_dwLastTagTimeStamp) {
            RV_LOG_INFO_THIS("COnlineVodPlayer::OnTimer,tag timestmap=" << tag->GetTimeStamp() << ",filename="
                                                                         << m_reader->GetFileName()
                                                                         << ",m_dwFlvOffSetTime=" << m_dwFlvOffSetTime
                                                                         << ",m_dwLastTagTimeStamp="
                                                                         << m_dwLastTagTimeStamp);
        } else {
            m_dwLastTagTimeStamp = time;
        }
        // The clock was left unset, so this tag starts it. Its distance from the offset is then
        // zero or less, and it goes out in this tick.
        if (m_dwOffsetTimeStamp == kAllOnes) {
            m_dwOffsetTimeStamp = m_dwLastTagTimeStamp;
            m_dwStartTime = now;
            RV_LOG_INFO_THIS("COnlineVodPlayer::OnTimer,set offsettime,m_dwOffsetTimeStamp="
                             << m_dwOffsetTimeStamp << ",dwCur=" << now << ",m_dwStartTime=" << m_dwStartTime);
        }
        if (m_dwOffsetTimeStamp <= time && !IsTagDue(time, now)) {
            m_pPendingTag = tag;
            held = true;
            break;
        }
        CFlvData data;
        if (RV_SUCCEEDED(Assign(data, *tag.Get()))) {
            list.push_back(std::move(data));
        }
        last = time;
    }
    DeliverEvents(list, last, now);
    if (m_pSink) {
        m_pSink->OnPackage(list);
    }
    if (held) {
        ReportReached(now);
    }
    // The reader is tested again because the sink may call back from OnPackage: Speed, for one,
    // runs a nested tick that can reach EndOfFile and reset it.
    if (held || !m_reader) {
        return;
    }
    if (!m_reader->IsFinish()) {
        return;
    }
    EndOfFile(last);
}

// The event stays in m_pCurDataItem until it is taken, and one that waits holds back those behind
// it, so events keep their index order. With dwLastTag 5000 an event at 4900 goes at once, while
// one at 5000 waits for the clock.
void COnlineVodPlayer::DeliverEvents(std::list<CFlvData>& list, DWORD dwLastTag, DWORD dwNow)
{
    // Zero means that no tag went out in this call, so the mark of the media handed over stays.
    if (dwLastTag != 0) {
        m_dwHandedTime = dwLastTag;
    }
    for (;;) {
        if (!m_pCurDataItem && RV_FAILED(m_xmlReader.GetNextDataItem(m_pCurDataItem))) {
            m_pCurDataItem = nullptr;
            return;
        }
        // Once the media have passed it, or the clock has.
        const DWORD start = m_pCurDataItem->m_dwStart;
        if ((start >= dwLastTag && !IsEventDue(start, dwNow)) || !TakeEvent(list)) {
            return;
        }
    }
}

bool COnlineVodPlayer::DeliverRest(std::list<CFlvData>& list)
{
    if (m_pCurDataItem && !TakeEvent(list)) {
        return false;
    }
    while (RV_SUCCEEDED(m_xmlReader.GetNextDataItem(m_pCurDataItem))) {
        if (!TakeEvent(list)) {
            return false;
        }
    }
    m_pCurDataItem = nullptr;
    return true;
}

bool COnlineVodPlayer::TakeEvent(std::list<CFlvData>& list)
{
    if (m_shownAtSeek.Covers(*m_pCurDataItem)) {
        m_pCurDataItem = nullptr;
        return true;
    }
    CFlvData data;
    const int rv = DataChange(*m_pCurDataItem, data);
    // Only a page whose file is still coming waits, past the end only for
    // a while; one that can never be on disk is passed over.
    if (rv == RV_ERROR_FAILURE) {
        // During play the wait has no limit here. Once the media ended it is counted from
        // m_dwEndTick, then the event is dropped and those behind it can go.
        if (m_dwEndTime == kAllOnes || get_tick_count() - m_dwEndTick < kLastPagesWaitMs) {
            return false;
        }
        RV_LOG_WARN_THIS("COnlineVodPlayer::TakeEvent, play ended and the file did not come, file="
                         << m_pCurDataItem->m_strContent);
    }
    if (RV_SUCCEEDED(rv)) {
        list.push_back(std::move(data));
    }
    m_pCurDataItem = nullptr;
    return true;
}

// A set m_dwEndTime, with m_reader null, makes each later tick call DeliverLast until OnStop has
// been sent.
void COnlineVodPlayer::EndOfRecording(DWORD dwTime)
{
    m_dwEndTime = dwTime;
    m_dwEndTick = get_tick_count();
    DeliverLast();
}

// A side file merged during the wait can add events, so DeliverRest runs again on every call. Both
// waits end kLastPagesWaitMs after the media did.
void COnlineVodPlayer::DeliverLast()
{
    std::list<CFlvData> list;
    const bool waiting = !DeliverRest(list) ||
                         (get_tick_count() - m_dwEndTick < kLastPagesWaitMs && m_pageTries.SideFileComing(m_xmlReader));
    if (!list.empty() && m_pSink) {
        m_pSink->OnPackage(list);
    }
    if (waiting) {
        return;
    }
    const DWORD end = m_dwEndTime;
    // Cleared before OnStop, so that neither a later tick nor a call back from the sink sends the
    // stop again.
    m_dwEndTime = kAllOnes;
    if (m_pSink) {
        m_pSink->OnStop(end);
    }
}

void COnlineVodPlayer::EndOfFile(DWORD dwLastTime)
{
    const std::string file = m_reader->GetFileName();
    const std::string name = file.substr(file.rfind('/') + 1);
    m_reader.reset();
    if (!m_pRecords) {
        // One main file: its end is the recording's.
        EndOfRecording(m_dwLastTagTimeStamp);
        return;
    }
    // The last tick may have read no tag, and the last part's end is taken from the index in any
    // case. The time then serves to find the next part, or as the recording's end.
    if (dwLastTime == 0 || m_nPlayIndex == static_cast<int>(m_pRecords->size()) - 1) {
        dwLastTime = GetLastTimeStampOfSub(static_cast<DWORD>(m_nPlayIndex));
    }
    if (m_strDownloadingFLV.empty()) {
        Download(static_cast<DWORD>(m_nPlayIndex + 1));
    }
    // The part just played is named so that the search passes over it; its own end time could
    // otherwise find it again.
    if (RV_FAILED(Play(dwLastTime, name, FALSE))) {
        EndOfRecording(dwLastTime);
    }
}

// On failure the tag yields no unit. OnPlayTimer then leaves it out of the batch but still counts
// its time as handed over.
int COnlineVodPlayer::Assign(CFlvData& data, CKVFlvTag& tag)
{
    data = CFlvData(tag.GetTimeStampAll(), tag.GetTagType(), 1, *tag.GetData(), TRUE);
    return TagBodyToUnit(data, m_byAudioKind == 2 && m_bAddAdtsHeader, m_strAACConfigure);
}

// Events other than pages need no file and are ready at once. For a page the name is checked
// before AwaitPageFile, so a name that would leave the folder is never asked for.
int COnlineVodPlayer::DataChange(const CDataTimeStampPair& dt, CFlvData& data)
{
    if (!dt.m_pData) {
        RV_ASSERT_FAILED("dt.m_dataInfo");
        return RV_ERROR_INVALID_STATE;
    }
    data = CFlvData(dt.m_pData, dt.m_dwStart);
    if (dt.m_pData->m_dwType != DATA_PAGE) {
        return RV_OK;
    }
    std::string path;
    if (!SavePathOf(dt.m_strContent, path)) {
        return RV_ERROR_INVALID_ARG;
    }
    const int rv = AwaitPageFile(dt);
    if (RV_FAILED(rv)) {
        return rv;
    }
    RV_LOG_INFO_THIS("COnlineVodPlayer::DataChange,get file=" << dt.m_strContent);
    // The sink gets either the path of the page file or, with m_bDocByData, its bytes. If the
    // bytes cannot be read the event still goes out, without a package.
    if (!m_bDocByData) {
        data.m_pDataInfo->m_strInfo = path;
        return RV_OK;
    }
    std::string content;
    if (RV_SUCCEEDED(GetPageData(path, content))) {
        data.m_pPackage = PackageOf(content);
    }
    return RV_OK;
}
