// The reader's delivery: start, the two timers, batch delivery (VOD and
// data extraction), paced real-time delivery, pause and stop.
#include "base/log_wrapper.h"
#include "playback/reader/sound_lead.h"
#include "playback/sources/local/dflv_reader_imp.h"

// Carries a prepared recording from its source to the sink. Start rewinds the source and picks the
// mode: a one-shot timer and then steady ticks for VOD, ticks alone for real time and extraction,
// or the whole recording inside the call. A tick either takes a batch by its span of recording
// time or hands over what the playing clock has made due. That clock is the time since
// m_dwFirstTick on top of the position gathered in m_dwDiffTime. Running out of units while
// playing moves to PS_END and tells the sink.
int CDFlvReaderImp::Start(DWORD dwSecPackageWhenStart, BOOL bAddAdtsHeader, BOOL bAllAtOnce)
{
    RV_ASSERT_RETURN(m_ps == PS_INIT, RV_ERROR_INVALID_STATE);
    // Local recordings open without Init: nobody would hear the units.
    RV_ASSERT_RETURN(m_pSink, RV_ERROR_INVALID_STATE);
    RV_LOG_INFO_THIS("CDFlvReaderImp::Start, dwSecPackageWhenStart=" << dwSecPackageWhenStart);
    m_dwLastTimeStamp = 0;
    m_ps = PS_PLAY;
    if (m_bVOD) {
        // The argument is in seconds here: 5 makes the first batch span 5000 ms of recording time,
        // and later ones span m_dwMSecInLoop.
        m_dwFirstBatchMSec = dwSecPackageWhenStart * 1000;
        m_dwStartValue = kNone;
        m_llStartTick = kNone;
    } else {
        m_dwFirstBatchMSec = m_dwMSecInLoop;
        // In real time the value is an offset for the delivered times.
        m_dwStartTimeStamp = dwSecPackageWhenStart;
        m_dwStartValue = dwSecPackageWhenStart;
        // Skip measures from this tick to find where the delivered timeline stands; kNone marks
        // VOD, which has no such anchor.
        m_llStartTick = Now();
    }
    m_pLastFlv.reset();
    m_LocalPlayback->SetAddAdtsHeader(bAddAdtsHeader);
    m_LocalPlayback->Reset();
    m_LocalPlayback->SetStart(TRUE);
    m_dwSkipBase = 0;
    if (bAllAtOnce) {
        if (!m_bOnlyGetData) {
            RV_ASSERT_FAILED("m_bOnlyGetData");
        }
        DeliverBatch(kNone);
    } else {
        m_dwFirstTick = Now();
        if (m_bVOD) {
            m_StartTimer.Schedule(this, CTimeValueWrapper(0L), 1);
        } else {
            SchedulePlayTimer();
            m_dwDumpNum = 0;
            RestartStatistics(Now());
        }
    }
    m_dwDiffTime = 0;
    if (m_pSink && !m_PageList.empty()) {
        std::list<CFlvData> pages;
        pages.swap(m_PageList);
        m_pSink->OnPackage(pages);
    }
    return RV_OK;
}

void CDFlvReaderImp::OnTimer(CTimerWrapper* pTimer)
{
    if (pTimer == &m_PlayTimer) {
        if (m_ps != PS_PLAY) {
            return;
        }
        if (m_bVOD) {
            DeliverBatch(m_dwMSecInLoop);
        } else if (m_bOnlyGetData) {
            DeliverBatch(kExtractWindowMSec);
        } else {
            DeliverPaced();
        }
        return;
    }
    if (pTimer != &m_StartTimer) {
        return;
    }
    // The start timer also paces the looks at a running download; PS_NONE tells that use from the
    // first batch of a started recording.
    if (m_ps == PS_NONE) {
        PollDownload();
        return;
    }
    if (m_ps != PS_PLAY) {
        return;
    }
    if (m_bVOD) {
        DeliverBatch(m_dwFirstBatchMSec);
    } else {
        m_dwFirstTick = Now();
        m_dwDumpNum = 0;
        RestartStatistics(m_dwFirstTick);
    }
    if (m_ps == PS_PLAY) {
        SchedulePlayTimer();
    }
}

void CDFlvReaderImp::SchedulePlayTimer()
{
    m_PlayTimer.Schedule(this, CTimeValueWrapper(m_dwMSecInLoop / 1000.0), 0);
}

bool CDFlvReaderImp::ReadUnit(CFlvData& unit)
{
    return RV_SUCCEEDED(m_LocalPlayback->GetNextDataPackage(unit)) ||
           RV_SUCCEEDED(m_LocalPlayback->GetNextDataPackage(unit));
}

void CDFlvReaderImp::TakeDuePages(std::list<CFlvData>& pages)
{
    const DWORD until = m_dwLastTimeStamp + kPageReadAheadMSec;
    CFlvData page;
    while (RV_SUCCEEDED(m_LocalPlayback->GetNextPagePackage(page, until))) {
        pages.push_back(std::move(page));
    }
}

// A batch ends with the unit that passes the window, counted from its own first unit: for 50 ms
// from 1000, units at 1020, 1050 and 1060 all go in and 1060 closes it. With kNone each unit goes
// out by itself until the source ends.
void CDFlvReaderImp::DeliverBatch(DWORD dwWindow)
{
    std::list<CFlvData> batch;
    if (!m_bOnlyGetData) {
        TakeDuePages(batch);
    }
    bool ended = false;
    bool first = true;
    DWORD dwFirstTime = 0;
    for (;;) {
        CFlvData unit;
        if (!ReadUnit(unit)) {
            ended = true;
            break;
        }
        if (unit.m_TagType == 0) {
            continue;
        }
        // Kept in every mode so that the end reports the last unit's time.
        m_dwLastTimeStamp = unit.m_dwTimeStamp;
        batch.push_back(std::move(unit));
        if (dwWindow == kNone) {
            m_pSink->OnPackage(batch);
            batch.clear();
            continue;
        }
        if (first) {
            first = false;
            dwFirstTime = m_dwLastTimeStamp;
        } else if (static_cast<LONGLONG>(m_dwLastTimeStamp) - dwFirstTime > dwWindow) {
            break;
        }
    }
    if (dwWindow != kNone) {
        m_pSink->OnPackage(batch);
    }
    if (ended && m_ps == PS_PLAY) {
        m_ps = PS_END;
        m_PlayTimer.Cancel();
        m_pSink->OnStop(m_dwLastTimeStamp);
    }
}

// Subtracting in double lets a unit before the skip base come out negative, and so due at once,
// instead of wrapping. After a skip to 60000, a unit at 60500 is due when Reach gives 500; at
// double speed that is 250 ms less the sound lead.
bool CDFlvReaderImp::IsDue(DWORD dwTime, double dElapsed) const
{
    return static_cast<double>(dwTime) - m_dwSkipBase - m_dwDiffTime <= Reach(dElapsed);
}

double CDFlvReaderImp::Reach(double dElapsed) const
{
    return (dElapsed + kSoundLeadMs) * m_fSpeed;
}

// Must run while m_ps and m_fSpeed still hold their old values: only a playing stretch counts, and
// at the speed it was played at. 4000 ms at speed 1.5 add 6000 to m_dwDiffTime.
void CDFlvReaderImp::HoldClock()
{
    const ULONGLONG now = Now();
    if (m_ps == PS_PLAY) {
        m_dwDiffTime += static_cast<DWORD>(static_cast<double>(now - m_dwFirstTick) * m_fSpeed);
    }
    m_dwFirstTick = now;
}

void CDFlvReaderImp::ReportReached(double dElapsed)
{
    // On the timeline the units are handed over on.
    m_pSink->OnReached(m_dwStartTimeStamp + m_dwDiffTime + static_cast<DWORD>(Reach(dElapsed)));
}

void CDFlvReaderImp::HandOver(CFlvData& unit, std::list<CFlvData>& batch)
{
    // The unsigned sum may wrap on the way and still comes out right: with an offset of 5000 and a
    // skip base of 60000, a unit at 60040 goes out at 5040.
    unit.m_dwTimeStamp += m_dwStartTimeStamp - m_dwSkipBase;
    if (unit.m_TagType == TAG_TYPE_AUDIO) {
        ++m_dwDumpAudioNum;
    }
    batch.push_back(std::move(unit));
}

// Reads on until a unit is not yet due. That unit is kept in m_pLastFlv and tested first on the
// next tick, so it is neither lost nor overtaken, and nothing more is read until it has gone out.
bool CDFlvReaderImp::DeliverPaced()
{
    const ULONGLONG now = Now();
    const DWORD dwElapsed = static_cast<DWORD>(now - m_dwFirstTick);
    const double dElapsed = dwElapsed;
    if (now >= m_llNextStatTick) {
        LogStatistics(now, dwElapsed);
    }
    std::list<CFlvData> batch;
    if (m_pLastFlv) {
        if (!IsDue(m_pLastFlv->m_dwTimeStamp, dElapsed)) {
            ReportReached(dElapsed);
            return false;
        }
        HandOver(*m_pLastFlv, batch);
        m_pLastFlv.reset();
    }
    bool ended = false;
    bool more = false;
    for (;;) {
        CFlvData unit;
        if (!ReadUnit(unit)) {
            ended = true;
            break;
        }
        if (unit.m_TagType != TAG_TYPE_DATA && unit.m_TagType != TAG_TYPE_AVC_CONFIG) {
            m_dwLastTimeStamp = unit.m_dwTimeStamp;
        }
        if (!IsDue(unit.m_dwTimeStamp, dElapsed)) {
            m_pLastFlv.reset(new CFlvData(std::move(unit)));
            break;
        }
        HandOver(unit, batch);
        if (batch.size() > kMaxBatch) {
            more = true;
            break;
        }
    }
    // A held unit here means that reading has caught up with the clock. A full batch leaves the
    // pages for a later round, when the backlog is out; they go in front of the media.
    if (m_pLastFlv) {
        std::list<CFlvData> pages;
        TakeDuePages(pages);
        for (CFlvData& page : pages) {
            page.m_dwTimeStamp += m_dwStartTimeStamp - m_dwSkipBase;
            batch.push_front(std::move(page));
        }
    }
    m_dwDumpNum += static_cast<DWORD>(batch.size());
    if (!batch.empty()) {
        m_pSink->OnPackage(batch);
        if (batch.size() > kLogBatch) {
            RV_LOG_INFO_THIS("CDFlvReaderImp::GetPackages size=" << batch.size() << ", time diff=" << dwElapsed);
        }
    }
    // Tested again after the sink call, because a Stop made from there drops the held unit and
    // leaves nothing to report.
    if (m_pLastFlv) {
        ReportReached(dElapsed);
    }
    if (!ended) {
        return more;
    }
    RV_LOG_INFO_THIS("CDFlvReaderImp::GetPackages, stop, m_ps=" << m_ps);
    if (m_ps == PS_PLAY) {
        m_ps = PS_END;
        m_PlayTimer.Cancel();
        m_LocalPlayback->SetStart(FALSE);
        m_pSink->OnStop(m_dwLastTimeStamp - m_dwSkipBase);
    }
    return false;
}

void CDFlvReaderImp::LogStatistics(ULONGLONG now, DWORD dwElapsed)
{
    RV_LOG_INFO_THIS("CDFlvReaderImp::GetPackages,dumpnum=" << m_dwDumpNum << ", m_dwDumpAudioNum="
                     << m_dwDumpAudioNum << ", lastflv=" << static_cast<const void*>(m_pLastFlv.get())
                     << ",m_dwLastTimeStamp=" << m_dwLastTimeStamp << ",dwCurrent - m_dwFirstTick=" << dwElapsed
                     << ",diff=" << (now - m_llLastStatTick));
    RestartStatistics(now);
}

void CDFlvReaderImp::RestartStatistics(ULONGLONG now)
{
    m_llLastStatTick = now;
    m_llNextStatTick = now + kStatsMSec;
    m_dwDumpNum = 0;
    m_dwDumpAudioNum = 0;
}

int CDFlvReaderImp::Pause(BOOL bPause)
{
    RV_LOG_INFO_THIS("CDFlvReaderImp::Pause, bPause=" << bPause);
    if (bPause) {
        if (m_ps != PS_PLAY) {
            return RV_ERROR_INVALID_STATE;
        }
        HoldClock();
        m_ps = PS_PAUSE;
        m_PlayTimer.Cancel();
        return RV_OK;
    }
    if (m_ps != PS_PAUSE) {
        return RV_ERROR_INVALID_STATE;
    }
    m_ps = PS_PLAY;
    SchedulePlayTimer();
    // Elapsed time restarts from now, so the length of the pause does not count; the place itself
    // was kept in m_dwDiffTime.
    m_dwFirstTick = Now();
    m_dwDumpNum = 0;
    RestartStatistics(m_dwFirstTick);
    return RV_OK;
}

int CDFlvReaderImp::Stop()
{
    RV_LOG_INFO_THIS("CDFlvReaderImp::Stop");
    if (m_ps != PS_PLAY && m_ps != PS_PAUSE && m_ps != PS_END) {
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_INVALID_STATE;
    }
    m_PlayTimer.Cancel();
    // From PS_INIT, Start can run again and rewind the source. A start timer still pending finds
    // nothing playing and does nothing.
    m_ps = PS_INIT;
    m_pLastFlv.reset();
    m_LocalPlayback->SetStart(FALSE);
    return RV_OK;
}
