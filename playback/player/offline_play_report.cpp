// What the recorded-session player tells the service: the playback report
// (an HTTP GET on the load balancer, first, periodic and final) and the
// data-tracking texts handed to the application.
//
//   report   = query "&confid=" id "&type=" ("1" / "2") "&sessionid=" n
//              "&other=tid%3d" tid ",t%3d" ms ",d%3d" ms ",v%3d" ms
//              ",pos%3d" ms [",scType%3d1"] ",sc%3d2" ["&hostid=" host]
//   answer   = <ReportResult sessionid="N" .../>   (the session id, once)
//   tracking = {"type": T, "vodId": V, "userId": U, "timestamp":MS,
//               "id": "SESSION"[, "data": F.FF]}
#include <cstdio>
#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/http_log_text.h"
#include "live/data_tracking_report.h"
#include "playback/player/offline_play.h"
#include "playback/player/offline_play_text.h"

void COfflinePlay::Report(BOOL bPeriodic)
{
    if (m_strServiceQuery.empty()) {
        return;
    }
    // The place heard: the reader hands the recording over ahead of it.
    const DWORD position = static_cast<DWORD>(m_soundFeed.Heard());
    // A jump backwards (or a seek) is not watched time.
    if (m_dwLastReportPos < position) {
        m_dwPlayedTime += position - m_dwLastReportPos;
    }
    m_dwLastReportPos = position;
    SendReport({bPeriodic, get_tick_count() - m_dwStartTick, m_dwPlayedTime, m_dwTotalTime, position});
}

void COfflinePlay::SendReport(const PlaybackReport& report)
{
    char numbers[256];
    std::snprintf(numbers, sizeof(numbers), ",t%%3d%u,d%%3d%u,v%%3d%u,pos%%3d%u%s,sc%%3d2",
                  static_cast<unsigned>(report.dwElapsed), static_cast<unsigned>(report.dwPlayedTime),
                  static_cast<unsigned>(report.dwTotalTime), static_cast<unsigned>(report.dwPosition),
                  m_nServiceType != 0 ? ",scType%3d1" : "");
    std::string url = m_strServiceQuery + "&confid=" + QueryValue(m_strConfId) +
                      (report.bPeriodic ? "&type=1" : "&type=2") + "&sessionid=" + std::to_string(m_dwSessionId) +
                      "&other=tid%3d" + QueryValue(m_strTid) + numbers;
    if (m_llHostId != 0) {
        url += "&hostid=" + std::to_string(m_llHostId);
    }
    if (!m_httprequest) {
        m_httprequest = CreateHttpRequest();
        if (!m_httprequest) {
            return;
        }
    }
    // The request object takes one request at a time: the newest report
    // waits for the one under way to end, whatever its result.
    if (m_httprequest->Get(url, this, 0, 0, FALSE) == RV_ERROR_INVALID_STATE) {
        m_nextReport = report;
        return;
    }
    RV_LOG_INFO_THIS("m_httprequest=" << m_httprequest.Get() << ",strRequest=" << AddressForLog(url));
}

void COfflinePlay::DropReports()
{
    ReleaseRequest(m_httprequest);
    m_nextReport.reset();
}

void COfflinePlay::OnReportEnd(int nResult, CDataPackage& data)
{
    // Until the service has named the session, its answers are read.
    if (nResult == 0 && m_dwSessionId == 0) {
        const std::string answer = data.FlattenPackage();
        const DWORD session = static_cast<DWORD>(
            std::strtoul(TagAttribute(RecordXmlHeader(answer), "sessionid").c_str(), nullptr, 10));
        if (session != 0) {
            m_dwSessionId = session;
            RV_LOG_INFO_THIS("session assigned by the service");
        }
    }
    if (m_nextReport) {
        const PlaybackReport next = *m_nextReport;
        m_nextReport.reset();
        SendReport(next);
    }
}

void COfflinePlay::ReportDataTracking(const std::string& url, const std::string& type, const std::string& vodId,
                                      LONGLONG userId, float data)
{
    if (url.empty() || m_dwSessionId == 0) {
        return;
    }
    std::string text = "{\"type\": \"" + JsonEscaped(type) + "\", \"vodId\": \"" + JsonEscaped(vodId) +
                       "\", \"userId\": " + std::to_string(static_cast<unsigned long long>(userId)) +
                       ", \"timestamp\":" + std::to_string(static_cast<unsigned long long>(WallClockMs())) +
                       ", \"id\": \"" + std::to_string(m_dwSessionId) + "\"";
    if (type == "submitPlaybackRate") {
        char factor[32];
        std::snprintf(factor, sizeof(factor), ", \"data\": %.2f", static_cast<double>(data));
        text += factor;
    }
    text += "}";
    RV_LOG_INFO_THIS("COfflinePlay::Report post data, url = " << AddressForLog(url) << ", type=" << type);
    CLockObjT<CMutexWrapper> lock(m_sinkMutex);
    if (m_pSink) {
        m_pSink->OnReportDataTracking(url, text);
    }
}
