/*
 * Holds a segment's fixed span and file, and collects its key positions in batches.
 */
#include "playback/index/sub_record.h"

CSubRecord::CSubRecord(DWORD dwStartTimeStamp, DWORD dwStopTimeStamp, const std::string& strRecordFile,
                       BYTE bHaveVideo)
    : m_dwStartTimeStamp(dwStartTimeStamp),
      m_dwStopTimeStamp(dwStopTimeStamp),
      m_strRecordFile(strRecordFile),
      m_bHaveVideo(bHaveVideo)
{
}

void CSubRecord::SwapVideoKeys(std::list<CVideoKeyTimeStampPos>& keys)
{
    // Relinks the list nodes, so no entry is copied.
    m_videoKeys.splice(m_videoKeys.end(), keys);
}
