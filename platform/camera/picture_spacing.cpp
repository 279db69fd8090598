/*
 * Measures from the last accepted picture: after the first, a refused one leaves that time
 * unchanged.
 */
#include "platform/camera/picture_spacing.h"

bool CxPictureSpacing::Accept(int64_t now)
{
    if (!m_started.exchange(true)) {
        m_lastAccepted = now;
    }
    if (static_cast<uint64_t>(now - m_lastAccepted) < static_cast<uint64_t>(kSpacingMs)) {
        return false;
    }
    m_lastAccepted = now;
    return true;
}
