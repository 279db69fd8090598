// The IPv4 addresses of one host name as the DNS cache keeps them: the
// resolver's answer laid out as a hostent inside a fixed 2048-byte area, so
// a record allocates nothing per address. Counted from any thread; the DNS
// manager alone changes it, and hands it out only once its lookup is over.
#pragma once

#include <netdb.h>

#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/time_value_wrapper.h"
#include "base/types.h"

class CDnsRecord : public CReferenceControlT<CMutexWrapper>
{
public:
    enum { RSV_IDLE = 0, RSV_PROCESSING = 1, RSV_SUCCESS = 2, RSV_FAILED = 3 };

    // On a host entry's address list. Every user takes the first address
    // only, so there is no increment.
    class iterator
    {
    public:
        explicit iterator(const hostent* heResult = nullptr);
        // The address in network byte order; INADDR_NONE when there is none.
        DWORD operator*() const;

    private:
        char* const* m_addrList = nullptr;
    };

    explicit CDnsRecord(const std::string& hostName);

    // On the first address; an empty iterator (and an assertion line) unless
    // the lookup succeeded.
    iterator begin() const;

private:
    friend class CDnsManager;
    friend class CDnsRecordTest;

    static constexpr size_t kHostEntSize = 2048;

    // Zeroes the area and puts an empty hostent at its start.
    void ClearHostEnt();
    // Copies the IPv4 answer of getaddrinfo into the area: the canonical
    // name, then the address pointer list, then the addresses. Addresses
    // beyond the room are dropped; the name is dropped before the first
    // address would be.
    void CopyAddrInfo(const addrinfo* inResult);
    const hostent* GetHostEnt() const { return reinterpret_cast<const hostent*>(m_HostEnt); }

    std::string m_strHostName;
    int m_State = RSV_IDLE;
    // Creation time, then the time the lookup ended.
    CTimeValueWrapper m_tvStamp;
    alignas(hostent) char m_HostEnt[kHostEntSize];
};
