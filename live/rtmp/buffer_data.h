// One received audio or video message waiting in the RTMP player's jitter
// buffer, with the tick at which it is due. It shares the received blocks
// (a duplicate of the package) and releases them with itself.
#pragma once

#include "base/data_package_ptr.h"
#include "live/rtmp/rtmp_player.h"

class CRtmpPlayer::CBufferData
{
public:
    CBufferData(DWORD dwTimeStamp, const CDataPackage& package, BOOL bAudio)
        : m_dwTimeStamp(dwTimeStamp), m_pData(package.DuplicatePackage()), m_bAudio(bAudio)
    {
    }

    // Play time: a tick, the buffer's base tick plus the stream clock.
    DWORD m_dwTimeStamp;
    // Null only when the duplicate could not be made.
    CDataPackagePtr m_pData;
    BOOL m_bAudio;
};
