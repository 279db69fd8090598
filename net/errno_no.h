// Keeps errno across clean-up calls: made right after a failing system call,
// it puts that call's errno back when it goes out of scope, whatever the
// clean-up (a close, typically) did to it.
#pragma once

#include <cerrno>

class CErrnoNo
{
public:
    CErrnoNo() : m_errno(errno) {}
    ~CErrnoNo() { errno = m_errno; }
    CErrnoNo(const CErrnoNo&) = delete;
    CErrnoNo& operator=(const CErrnoNo&) = delete;

private:
    int m_errno;
};
