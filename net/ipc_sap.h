// Owner of one descriptor, with the descriptor-level calls every socket and
// pipe wrapper shares. Results are the system calls' own (-1 with errno on
// failure). Used by one thread at a time; no locking.
#pragma once

#include "base/types.h"

class CIPCSap
{
public:
    // The only mode Enable and Disable know.
    enum { NON_BLOCK = 0 };

    OS_HANDLE GetHandle() const { return m_handle; }
    // Takes a descriptor from outside (an accepted connection). The old one
    // is not closed: replacing a live descriptor is logged as a fault.
    void SetHandle(OS_HANDLE inNew);

    int Enable(int inValue) const;
    int Disable(int inValue) const;
    int Control(int cmd, void* arg) const;

    CIPCSap(const CIPCSap&) = delete;
    CIPCSap& operator=(const CIPCSap&) = delete;

protected:
    CIPCSap() = default;
    ~CIPCSap() = default;

    OS_HANDLE m_handle = OS_INVALID_HANDLE;

private:
    int SetNonBlocking(int inValue, bool inOn) const;
};
