// One FLV segment file the session announced to the HTTP-FLV player. A
// plain value copied between the player's lists; only the copy waiting for
// play-out holds the downloaded body, which goes with the last copy.
#pragma once

#include <memory>
#include <string>

#include "base/data_package.h"
#include "base/types.h"

struct CFlvInfo
{
    // The player's URL prefix followed by the name.
    std::string m_strUrl;
    // As announced; a name announced twice is the same segment.
    std::string m_strName;
    DWORD m_dwFileSize = 0;
    // Milliseconds.
    DWORD m_dwDuration = 0;
    // The broadcast pauses after this segment.
    BYTE m_bPause = 0;
    // The downloaded body, null until the download completed.
    std::shared_ptr<CDataPackage> m_pData;
};
