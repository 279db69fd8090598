// The process-wide holder of the CDN player that may take decoded media
// (CFakeProxyCDNPlayer). Each joining player gets a new generation; media
// messages carry it and reach a player only while the holder still names
// that generation, so messages left over from a player that failover
// replaced, or that is gone, are dropped without touching it.
// Used on the players' creating thread only; created on first use, never
// deleted.
#pragma once

#include "base/types.h"

class CRtmpCDNPlayer;

class CFakeProxyCDNPlayer
{
public:
    static CFakeProxyCDNPlayer* Instance();

    // Makes player the current one under a new generation, returned.
    DWORD SetPlayer(CRtmpCDNPlayer* player);
    // Forgets the player if generation is still the current one.
    void Forget(DWORD generation);
    // The current player if generation is the current one, else null.
    CRtmpCDNPlayer* Find(DWORD generation) const;

private:
    CFakeProxyCDNPlayer() = default;

    CRtmpCDNPlayer* m_pPlayer = nullptr;
    DWORD m_dwGeneration = 0;
};
