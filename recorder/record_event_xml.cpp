/*
 * Collects the index of one segment as three strings, which the Add methods append to and
 * GetRecordXML joins. Init sets the segment start that Offset subtracts from each time. Once
 * GetRecordXML has emptied the texts, Init can start the next segment on the same object; Clear
 * instead restarts at the last event time.
 */
#include "recorder/record_event_xml.h"

#include <cstdio>

#include "base/log_wrapper.h"

int CRecordEventXml::Init(DWORD dwRelativeTime)
{
    // Text still held here is timed from the old start, so the start may move only after that text
    // is gone.
    if (!(m_strEventXML.empty() && m_strVideoKeyXML.empty())) {
        RV_ASSERT_FAILED("m_strEventXML.empty() && m_strVideoKeyXML.empty()");
        return RV_ERROR_INVALID_STATE;
    }
    m_dwRelativeTime = dwRelativeTime;
    m_dwLastEventTime = dwRelativeTime;
    m_bHaveDumpEvent = FALSE;
    return RV_OK;
}

int CRecordEventXml::Offset(DWORD dwTimeStamp, double& seconds) const
{
    if (dwTimeStamp < m_dwRelativeTime) {
        RV_ASSERT_FAILED("dwTimeStamp >=m_dwRelativeTime");
        return RV_ERROR_FAILURE;
    }
    seconds = (dwTimeStamp - m_dwRelativeTime) / 1000.0;
    return RV_OK;
}

int CRecordEventXml::AddEvent(DWORD dwTimeStamp, const std::string& strBody, BOOL bSingle)
{
    // With a segment start of 60000, a time of 61500 gives timestamp 1.500 and totaltimestamp
    // 61.500; a time of 0 gives 0.000 and 60.000.
    if (dwTimeStamp == 0) {
        dwTimeStamp = m_dwRelativeTime;
    }
    double seconds = 0;
    int rv = Offset(dwTimeStamp, seconds);
    if (RV_FAILED(rv)) {
        return rv;
    }
    char head[128];
    snprintf(head, sizeof(head), "<event type=\"%s\" timestamp=\"%.3f\" totaltimestamp=\"%.3f\">",
             bSingle ? "single" : "dump", seconds, dwTimeStamp / 1000.0);
    const std::string event = head + strBody + "</event>";
    // Only an appended event moves m_dwLastEventTime, the time Clear restarts from.
    if (m_bHaveDumpEvent || bSingle || m_strEventXML.empty()) {
        m_strEventXML += event;
        m_dwLastEventTime = dwTimeStamp;
    } else {
        // The first dump event of a segment leads its list, so a reader
        // finds the whole state before any single command.
        m_strEventXML.insert(0, event);
    }
    if (!bSingle) {
        m_bHaveDumpEvent = TRUE;
    }
    return RV_OK;
}

int CRecordEventXml::AddAudioIndex(DWORD dwTimeStamp, DWORD dwFilePos)
{
    double seconds = 0;
    int rv = Offset(dwTimeStamp, seconds);
    if (RV_FAILED(rv)) {
        return rv;
    }
    char text[128];
    snprintf(text, sizeof(text), "<audioindex timestamp=\"%.3f\" filepos = \"%u\" />", seconds, dwFilePos);
    m_strAudioIndexXML += text;
    return RV_OK;
}

int CRecordEventXml::AddVideoKey(DWORD dwTimeStamp, DWORD dwFilePos, BYTE byIsConfig)
{
    double seconds = 0;
    int rv = Offset(dwTimeStamp, seconds);
    if (RV_FAILED(rv)) {
        return rv;
    }
    char text[128];
    snprintf(text, sizeof(text), "<videokey timestamp=\"%.3f\" filepos = \"%u\" isconfig=\"%u\"/>", seconds,
             dwFilePos, byIsConfig ? 1u : 0u);
    m_strVideoKeyXML += text;
    m_dwLastEventTime = dwTimeStamp;
    return RV_OK;
}

int CRecordEventXml::GetRecordXML(std::string& strXml, BOOL bClear)
{
    // Without events strXml is not replaced and the index part is added to whatever the caller
    // passed in.
    if (!m_strEventXML.empty()) {
        strXml = "<events>" + m_strEventXML + "</events>";
    }
    if (m_strVideoKeyXML.empty()) {
        strXml += "<audioindexs>" + m_strAudioIndexXML + "</audioindexs>";
    } else {
        strXml += "<videokeys>" + m_strVideoKeyXML + "</videokeys>";
    }
    // The dump flag and the times outlast bClear; Init resets them for the next segment.
    if (bClear) {
        m_strEventXML.clear();
        m_strVideoKeyXML.clear();
        m_strAudioIndexXML.clear();
    }
    return RV_OK;
}

void CRecordEventXml::Clear()
{
    // AddAudioIndex does not touch this time, so audio points never shift the new start.
    m_dwRelativeTime = m_dwLastEventTime;
    m_strEventXML.clear();
    m_strVideoKeyXML.clear();
    m_strAudioIndexXML.clear();
    m_bHaveDumpEvent = FALSE;
}
