// The event index of one recording segment: content and single events,
// audio index points and video key points, each timed relative to the
// segment's start. Its text goes into the segment's entry of the record
// index when the segment closes.
//
//   record-xml = [ "<events>" *event "</events>" ]
//                ( "<videokeys>" *videokey "</videokeys>"
//                / "<audioindexs>" *audioindex "</audioindexs>" )
//
// Owned by the session recorder and used on its thread; copied whole to
// take the recording back to the start of a page.
#pragma once

#include <string>

#include "base/types.h"

class CRecordEventXml
{
public:
    CRecordEventXml() = default;
    CRecordEventXml(const CRecordEventXml&) = default;
    CRecordEventXml& operator=(const CRecordEventXml&) = default;

    // Starts a segment at dwRelativeTime; 10015 (nothing changes) while
    // events or video keys are still there.
    int Init(DWORD dwRelativeTime);
    // A dump event describes the whole state and goes first in the list; a
    // single event records one command. dwTimeStamp 0 is the segment start.
    // 10001 for a time before the segment start.
    int AddEvent(DWORD dwTimeStamp, const std::string& strBody, BOOL bSingle);
    int AddAudioIndex(DWORD dwTimeStamp, DWORD dwFilePos);
    int AddVideoKey(DWORD dwTimeStamp, DWORD dwFilePos, BYTE byIsConfig);
    // A segment with video is indexed by its keys, one without by its audio
    // index points. bClear empties the texts.
    int GetRecordXML(std::string& strXml, BOOL bClear);
    BOOL HaveDumpEvent() const { return m_bHaveDumpEvent; }
    void Clear();

private:
    // Seconds since the segment start, or 10001 for an earlier time.
    int Offset(DWORD dwTimeStamp, double& seconds) const;

    DWORD m_dwRelativeTime = 0;
    DWORD m_dwLastEventTime = 0;
    std::string m_strEventXML;
    std::string m_strVideoKeyXML;
    std::string m_strAudioIndexXML;
    BOOL m_bHaveDumpEvent = FALSE;
};
