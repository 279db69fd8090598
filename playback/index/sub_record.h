// One sub-recording of a recorded session (a segment FLV file with its span
// on the timeline) and the key positions that index an FLV file. Made by the
// record index reader and shared through CSmartPointer; used on one thread.
#pragma once

#include <list>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

// A video key frame's (or, with m_byIsConfig 2, an audio tag's) position.
class CVideoKeyTimeStampPos
{
public:
    DWORD m_dwTimeStamp = 0;
    DWORD m_dwFilePos = 0;
    // 1 the key frame carries the decoder configuration, 0 not, 2 audio index.
    BYTE m_byIsConfig = 2;
};

class CSubRecord : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CSubRecord(DWORD dwStartTimeStamp, DWORD dwStopTimeStamp, const std::string& strRecordFile, BYTE bHaveVideo);

    // Appends every entry of the list, in order, and empties it.
    void SwapVideoKeys(std::list<CVideoKeyTimeStampPos>& keys);

    DWORD GetStartTimeStamp() const { return m_dwStartTimeStamp; }
    DWORD GetStopTimeStamp() const { return m_dwStopTimeStamp; }
    const std::string& GetRecordFile() const { return m_strRecordFile; }
    BYTE HaveVideo() const { return m_bHaveVideo; }
    const std::list<CVideoKeyTimeStampPos>& GetVideoKeys() const { return m_videoKeys; }

private:
    DWORD m_dwStartTimeStamp;
    DWORD m_dwStopTimeStamp;
    std::string m_strRecordFile;
    BYTE m_bHaveVideo;
    std::list<CVideoKeyTimeStampPos> m_videoKeys;
};
