/*
 * Pairs the one current player with a counter that each SetPlayer raises, so Find and Forget act
 * on a matching number and ignore an older one.
 */
#include "live/cdn/cdn_player_holder.h"

CFakeProxyCDNPlayer* CFakeProxyCDNPlayer::Instance()
{
    static CFakeProxyCDNPlayer* holder = new CFakeProxyCDNPlayer;
    return holder;
}

DWORD CFakeProxyCDNPlayer::SetPlayer(CRtmpCDNPlayer* player)
{
    m_pPlayer = player;
    // Counting starts at 1, so the 0 of a player that never joined matches no registered one.
    return ++m_dwGeneration;
}

void CFakeProxyCDNPlayer::Forget(DWORD generation)
{
    if (generation == m_dwGeneration)
        m_pPlayer = nullptr;
}

CRtmpCDNPlayer* CFakeProxyCDNPlayer::Find(DWORD generation) const
{
    return generation == m_dwGeneration ? m_pPlayer : nullptr;
}
