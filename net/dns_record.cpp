/*
 * Lays a getaddrinfo answer out as one hostent inside the record's own byte area and reads the
 * first address back from it. ClearHostEnt starts the area as an empty hostent; CopyAddrInfo then
 * fills in name, pointer list and address bytes in that order. begin() opens the list only in
 * state RSV_SUCCESS; in any other state the reader gets an empty iterator, whose value is
 * INADDR_NONE.
 */
#include "net/dns_record.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/log_wrapper.h"

namespace {

constexpr size_t kAddressLength = 4;

// How many addresses fit between cursor and end: one pointer and four bytes
// each, plus the list's closing null pointer.
size_t AddressRoom(const char* cursor, const char* end)
{
    const size_t room = static_cast<size_t>(end - cursor);
    if (room < sizeof(char*)) {
        return 0;
    }
    // The closing null is taken off first. With 8-byte pointers and 2016 bytes left behind a
    // 32-byte hostent, (2016 - 8) / 12 gives 167 addresses.
    return (room - sizeof(char*)) / (sizeof(char*) + kAddressLength);
}

char* AlignForPointers(char* cursor)
{
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(cursor) % alignof(char*);
    return misalign == 0 ? cursor : cursor + (alignof(char*) - misalign);
}

}  // namespace

CDnsRecord::iterator::iterator(const hostent* heResult)
{
    if (heResult == nullptr) {
        return;
    }
    RV_ASSERT(heResult->h_length == 4);
    m_addrList = heResult->h_addr_list;
}

DWORD CDnsRecord::iterator::operator*() const
{
    if (m_addrList == nullptr || *m_addrList == nullptr) {
        return INADDR_NONE;
    }
    DWORD address = 0;
    std::memcpy(&address, *m_addrList, sizeof(address));
    return address;
}

CDnsRecord::CDnsRecord(const std::string& hostName)
    : m_strHostName(hostName), m_tvStamp(CTimeValueWrapper::GetTimeOfDay())
{
    RV_ASSERT(!m_strHostName.empty());
    ClearHostEnt();
}

CDnsRecord::iterator CDnsRecord::begin() const
{
    if (m_State != RSV_SUCCESS) {
        RV_ASSERT_FAILED("m_State == RSV_SUCCESS");
        return iterator();
    }
    return iterator(GetHostEnt());
}

void CDnsRecord::ClearHostEnt()
{
    std::memset(m_HostEnt, 0, sizeof(m_HostEnt));
    // Starts the lifetime of a hostent in the raw bytes; its null address list reads as
    // INADDR_NONE.
    new (m_HostEnt) hostent{};
}

void CDnsRecord::CopyAddrInfo(const addrinfo* inResult)
{
    hostent* entry = reinterpret_cast<hostent*>(m_HostEnt);
    const char* const end = m_HostEnt + sizeof(m_HostEnt);
    char* cursor = m_HostEnt + sizeof(hostent);

    size_t count = 0;
    for (const addrinfo* info = inResult; info != nullptr; info = info->ai_next) {
        count += info->ai_family == AF_INET ? 1 : 0;
    }

    const char* name = inResult != nullptr ? inResult->ai_canonname : nullptr;
    if (name != nullptr) {
        const size_t nameSize = std::strlen(name) + 1;
        // The name goes in only if an aligned slot for one address still remains behind it;
        // otherwise the whole room goes to addresses.
        if (nameSize < static_cast<size_t>(end - cursor) &&
            AddressRoom(AlignForPointers(cursor + nameSize), end) > 0) {
            std::memcpy(cursor, name, nameSize);
            entry->h_name = cursor;
            cursor += nameSize;
        }
    }
    entry->h_aliases = nullptr;
    entry->h_addrtype = AF_INET;
    entry->h_length = kAddressLength;

    cursor = AlignForPointers(cursor);
    const size_t kept = std::min(count, AddressRoom(cursor, end));
    char** list = reinterpret_cast<char**>(cursor);
    // The address bytes start behind kept + 1 pointers, which is why the entries are counted
    // beforehand. For two addresses with 8-byte pointers they sit at cursor + 24 and cursor + 28.
    char* address = cursor + (kept + 1) * sizeof(char*);
    size_t i = 0;
    for (const addrinfo* info = inResult; info != nullptr && i < kept; info = info->ai_next) {
        if (info->ai_family != AF_INET) {
            continue;
        }
        std::memcpy(address, &reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr, kAddressLength);
        list[i++] = address;
        address += kAddressLength;
    }
    list[kept] = nullptr;
    entry->h_addr_list = list;
}
