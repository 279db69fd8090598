#pragma once

#include "base/types.h"

// A connected pair of local stream sockets: read end first, write end second.
// Owns both descriptors.
class CPipeWrapper
{
public:
    CPipeWrapper() = default;
    ~CPipeWrapper();
    CPipeWrapper(const CPipeWrapper&) = delete;
    CPipeWrapper& operator=(const CPipeWrapper&) = delete;

    // Buffer sizes above 65535 are cut to 65535. 0; -1 when the pair cannot be
    // made; 10009 when a buffer size is refused.
    int Open(DWORD bufferSize);
    // 0, or 20001 when a close failed.
    int Close();

    OS_HANDLE GetReadHandle() const { return m_handles[0]; }
    OS_HANDLE GetWriteHandle() const { return m_handles[1]; }

private:
    OS_HANDLE m_handles[2] = {OS_INVALID_HANDLE, OS_INVALID_HANDLE};
};
