/*
 * Lays out the headers for one recvmmsg call, giving each slot its own stretch of a single block
 * and its own source address.
 */
#include "net/datagram_batch.h"

#include <cstring>
#include <new>

mmsghdr* CDatagramBatch::Prepare()
{
    if (!m_memory) {
        // Not value-initialised: untouched pages stay unmapped.
        m_memory.reset(new (std::nothrow) char[kCount * kSlotSize]);
        if (!m_memory) {
            return nullptr;
        }
    }
    // Rebuilt for every read, since the kernel overwrites fields such as msg_namelen. Slot 2, for
    // example, starts at byte 131072.
    std::memset(m_messages, 0, sizeof(m_messages));
    for (unsigned i = 0; i < kCount; ++i) {
        m_iov[i].iov_base = m_memory.get() + i * kSlotSize;
        m_iov[i].iov_len = kSlotSize;
        m_messages[i].msg_hdr.msg_iov = &m_iov[i];
        m_messages[i].msg_hdr.msg_iovlen = 1;
        m_messages[i].msg_hdr.msg_name = &m_sources[i];
        m_messages[i].msg_hdr.msg_namelen = sizeof(m_sources[i]);
    }
    return m_messages;
}
