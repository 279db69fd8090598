// Entries of the record index's timeline and of its page list.
#pragma once

#include <string>

#include "base/types.h"
#include "playback/reader/data_info.h"

// One timeline entry. The record belongs to the index reader; a copy of the
// pair points at the same record.
class CDataTimeStampPair
{
public:
    CDataInfo* m_pData = nullptr;
    DWORD m_dwStart = 0;
    // Never below m_dwStart; equal for a point event.
    DWORD m_dwStop = 0;
    // A page's content reference or a photo's file name; else empty.
    std::string m_strContent;
};

// One shown page.
class CPageTimeStampPair
{
public:
    DWORD m_dwDocID = 0;
    DWORD m_dwPageID = 0;
    DWORD m_dwTimeStamp = 0;
    std::string m_strContent;
};
