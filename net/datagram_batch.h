// Room for reading many datagrams with one system call. Every slot holds the
// largest datagram, so none is cut short; the memory is reserved on first
// use and never touched beforehand, so a slot takes pages only as far as
// its datagrams reach. One per network thread, lent to its UDP ports like
// the receive buffer: the contents are valid until the next read.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <memory>

#include "base/types.h"

class CDatagramBatch
{
public:
    static constexpr unsigned kCount = 16;
    // Above the largest UDP payload over IPv4 (65507 bytes).
    static constexpr size_t kSlotSize = 65536;

    CDatagramBatch() = default;
    CDatagramBatch(const CDatagramBatch&) = delete;
    CDatagramBatch& operator=(const CDatagramBatch&) = delete;

    // The headers of kCount empty slots, for recvmmsg; null when out of memory.
    mmsghdr* Prepare();

    // Of the datagrams the last read took.
    const char* Data(unsigned i) const { return m_memory.get() + i * kSlotSize; }
    unsigned Length(unsigned i) const { return m_messages[i].msg_len; }
    const sockaddr_in& Source(unsigned i) const { return m_sources[i]; }

private:
    std::unique_ptr<char[]> m_memory;
    mmsghdr m_messages[kCount];
    iovec m_iov[kCount];
    sockaddr_in m_sources[kCount];
};
