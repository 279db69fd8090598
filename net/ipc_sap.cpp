/*
 * Switches the held descriptor between blocking and non-blocking mode and passes other requests to
 * ioctl.
 */
#include "net/ipc_sap.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include "base/log_wrapper.h"

void CIPCSap::SetHandle(OS_HANDLE inNew)
{
    RV_ASSERT(m_handle == OS_INVALID_HANDLE || inNew == OS_INVALID_HANDLE);
    m_handle = inNew;
}

int CIPCSap::Enable(int inValue) const
{
    return SetNonBlocking(inValue, true);
}

int CIPCSap::Disable(int inValue) const
{
    return SetNonBlocking(inValue, false);
}

int CIPCSap::Control(int cmd, void* arg) const
{
    return ::ioctl(m_handle, cmd, arg);
}

int CIPCSap::SetNonBlocking(int inValue, bool inOn) const
{
    if (inValue != NON_BLOCK) {
        RV_LOG_ERROR_THIS("inValue=" << inValue);
        return -1;
    }
    // F_SETFL replaces the status flags together, so the current ones are read first and only
    // O_NONBLOCK is changed; O_APPEND, for one, survives.
    const int flags = ::fcntl(m_handle, F_GETFL);
    if (flags == -1) {
        return -1;
    }
    const int wanted = inOn ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(m_handle, F_SETFL, wanted) == -1 ? -1 : 0;
}
