/*
 * Builds a channel from a local socket pair, sizing only the buffers that data crosses from the
 * write end to the read end. Open expects both handles to be invalid, and Close returns them to
 * that state, so the object can be opened again.
 */
#include "net/pipe_wrapper.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"

namespace {
const DWORD kMaxBufferSize = 0xffff;
}  // namespace

CPipeWrapper::~CPipeWrapper()
{
    Close();
}

int CPipeWrapper::Open(DWORD bufferSize)
{
    RV_ASSERT(m_handles[0] == OS_INVALID_HANDLE && m_handles[1] == OS_INVALID_HANDLE);
    int rv = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_handles);
    if (rv != 0) {
        RV_LOG_ERROR_THIS("socketpair() failed! err=" << errno << ", reason=" << strerror(errno));
        return rv;
    }
    const int size = static_cast<int>(bufferSize > kMaxBufferSize ? kMaxBufferSize : bufferSize);
    if (setsockopt(m_handles[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
        RV_LOG_ERROR_THIS("setsockopt(0) failde! err=" << errno);
    } else if (setsockopt(m_handles[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        RV_LOG_ERROR_THIS("setsockopt(1) failde! err=" << errno);
    } else {
        return RV_OK;
    }
    // Either refused size ends here, with both descriptors already open and in need of closing.
    RV_LOG_ERROR_THIS("failed");
    Close();
    return RV_ERROR_NOT_AVAILABLE;
}

int CPipeWrapper::Close()
{
    int rv = RV_OK;
    for (OS_HANDLE& handle : m_handles) {
        if (handle != OS_INVALID_HANDLE) {
            if (close(handle) != 0) {
                rv = RV_ERROR_NETWORK_SOCKET_ERROR;
            }
            // Forgotten even when close failed: the number may soon belong to another descriptor,
            // which a second close would hit.
            handle = OS_INVALID_HANDLE;
        }
    }
    return rv;
}
