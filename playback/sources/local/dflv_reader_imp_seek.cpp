// The reader's seeks, speed change and the look-ups it answers from the
// local source and the record index.
#include "base/log_wrapper.h"
#include "playback/reader/sound_lead.h"
#include "playback/sources/local/dflv_reader_imp.h"

namespace {

// Moves playback to another time, changes its speed, and answers look-ups of pages, key frames and
// the document. Both seeks keep one order: resume the reader and drop the held unit, seek the
// source, rework the timeline fields, and restart the clock with a timer running. They differ in
// where the new position is kept, m_dwSkipBase or m_dwDiffTime, and so in the times the units go
// out with.
const char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

}  // namespace

// Pause(FALSE) restarts the ticks; after PS_END none are running, and ContinueAfterSeek schedules
// them again. The held unit belongs to the old position and would otherwise go out first.
void CDFlvReaderImp::ResumeBeforeSeek(const char* szLog)
{
    if (m_ps == PS_PAUSE) {
        RV_LOG_INFO_THIS(szLog);
        Pause(FALSE);
    }
    // Delivered to the end: a seek plays on from its place.
    if (m_ps == PS_END) {
        m_ps = PS_PLAY;
    }
    m_pLastFlv.reset();
}

void CDFlvReaderImp::ContinueAfterSeek()
{
    m_dwFirstTick = Now();
    // VOD goes through the start timer again, so a seek is followed by a batch of
    // m_dwFirstBatchMSec, as after Start.
    if (m_bVOD) {
        if (!m_StartTimer.IsScheduled()) {
            m_StartTimer.Schedule(this, CTimeValueWrapper(0L), 1);
        }
    } else if (!m_PlayTimer.IsScheduled()) {
        SchedulePlayTimer();
    }
}

int CDFlvReaderImp::Skip(DWORD dwTimeStamp, DWORD& dwRealTimeStamp)
{
    ResumeBeforeSeek("CDFlvReaderImp::Skip,in pause, resume it first");
    // A seek that finds no position leaves the asked time.
    dwRealTimeStamp = dwTimeStamp;
    CFlvData unused;
    m_LocalPlayback->Skip(dwTimeStamp, dwRealTimeStamp, unused, nullptr, false);
    // The delivered timeline goes on from where it stood.
    if (m_dwLastTimeStamp != 0 || m_dwStartTimeStamp == 0) {
        // Needs the old last time and skip base, so it comes before they are overwritten below. In
        // real time the clock since Start decides: 45 s after a Start with offset 0, delivery goes
        // on from 45000, whatever the new place in the recording.
        if (m_llStartTick == kNone) {
            m_dwStartTimeStamp += m_dwLastTimeStamp - m_dwSkipBase;
        } else {
            m_dwStartTimeStamp = static_cast<DWORD>(Now() - m_llStartTick) + m_dwStartValue;
        }
    }
    m_dwLastTimeStamp = dwRealTimeStamp;
    m_dwSkipBase = dwRealTimeStamp;
    ContinueAfterSeek();
    m_dwDiffTime = 0;
    m_LocalPlayback->SetStart(TRUE);
    RV_LOG_INFO_THIS("CDFlvReaderImp::Skip, dwTimeStamp=" << dwTimeStamp << ", dwRealSkipTime=" << dwRealTimeStamp
                     << ", m_dwStartTimeStamp=" << m_dwStartTimeStamp << ",m_dwLastTimeStamp=" << m_dwLastTimeStamp);
    return RV_OK;
}

int CDFlvReaderImp::SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealTimeStamp, std::list<CFlvData>& listData)
{
    return SkipByGetGroupVideoNeedAVG(dwTimeStamp, dwRealTimeStamp, listData, false);
}

int CDFlvReaderImp::SkipByGetGroupVideoNeedAVG(DWORD dwTimeStamp, DWORD& dwRealTimeStamp,
                                               std::list<CFlvData>& listData, bool bNeedAVG)
{
    ResumeBeforeSeek("CDFlvReaderImp::SkipByGetGroupVideo,in pause, resume it first");
    dwRealTimeStamp = dwTimeStamp;
    CFlvData unused;
    m_LocalPlayback->Skip(dwTimeStamp, dwRealTimeStamp, unused, &listData, bNeedAVG);
    m_dwLastTimeStamp = dwRealTimeStamp;
    ContinueAfterSeek();
    // The position goes into the clock here and the skip base stays: with base and offset 0, a
    // unit at 60500 after a seek to 60000 is due once Reach gives 500 and still goes out as 60500.
    m_dwDiffTime = dwRealTimeStamp;
    m_LocalPlayback->SetStart(TRUE);
    RV_LOG_INFO_THIS("CDFlvReaderImp::SkipByGetGroupVideo, dwTimeStamp=" << dwTimeStamp << ", dwRealSkipTime="
                     << dwRealTimeStamp << ", m_dwStartTimeStamp=" << m_dwStartTimeStamp
                     << ",m_dwLastTimeStamp=" << m_dwLastTimeStamp);
    return RV_OK;
}

int CDFlvReaderImp::Speed(float fSpeed)
{
    // Written this way round, the test refuses NaN as well as zero and negative factors.
    if (!(fSpeed > 0.0f)) {
        RV_LOG_WARN_THIS("CDFlvReaderImp::Speed, refused nSpeed=" << fSpeed);
        return RV_ERROR_INVALID_ARG;
    }
    // The clock goes on at the new speed from where it stands at the old
    // one: the place heard.
    HoldClock();
    m_fSpeed = fSpeed;
    RV_LOG_INFO_THIS("CDFlvReaderImp::Speed,nSpeed=" << fSpeed << ", m_dwDiffTime=" << m_dwDiffTime
                     << ",m_dwLastTimeStamp=" << m_dwLastTimeStamp << ",m_dwFirstTick=" << m_dwFirstTick);
    // The lead grows with the speed.
    HandDue();
    return RV_OK;
}

void CDFlvReaderImp::HandDue()
{
    if (m_ps == PS_PLAY && !m_bVOD && !m_bOnlyGetData) {
        // One round stops at 101 units, so a backlog of 250 takes three: 101, 101 and 48.
        while (DeliverPaced()) {
        }
    }
}

int CDFlvReaderImp::QueryTimestamp(DWORD dwTimeStamp, DWORD& dwKeyTimeStamp, DWORD& dwNextKeyTimeStamp)
{
    return m_LocalPlayback->QueryKeyFrameTimeStamp(dwTimeStamp, dwKeyTimeStamp, dwNextKeyTimeStamp);
}

int CDFlvReaderImp::GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& listData)
{
    return m_LocalPlayback->GetPageAnnoByTimeStamp(dwTimeStamp, listData);
}

int CDFlvReaderImp::QueryDocumentXML(std::string& strXML, BOOL bWholeConf)
{
    if (m_ps == PS_NONE || RV_FAILED(m_nInitResult)) {
        return RV_ERROR_FAILURE;
    }
    std::string xml;
    const int rv = m_LocalPlayback->GetDocXML(xml, bWholeConf);
    // An empty document leaves strXML as the caller passed it, whatever the result.
    if (!xml.empty()) {
        strXML = bWholeConf ? xml : kXmlDeclaration + xml;
    }
    return rv;
}

int CDFlvReaderImp::GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwCount)
{
    RV_LOG_INFO_THIS("CDFlvReaderImp::GetPageTimestampIndex");
    // Built on the first call that needs it and reused afterwards.
    if (!m_pageIndex.IsBuilt()) {
        std::list<CDocumentInfo*> docs;
        m_LocalPlayback->GetDocuments(docs, nullptr);
        std::list<CPageTimeStampPair> pages;
        m_LocalPlayback->GetPageList(pages, 0);
        m_pageIndex.Build(docs, pages);
    }
    m_pageIndex.Get(pInfo, dwCount);
    RV_LOG_INFO_THIS("CDFlvReaderImp::GetPageTimestampIndex END");
    return RV_OK;
}
