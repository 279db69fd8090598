// Host addresses, and the machine queries this platform does not answer.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/util_api.h"

DWORD CUtilAPI::GetLocalIP()
{
    char host[256] = {0};
    // The last byte is held back and stays zero, so the name is terminated even when it gets cut.
    if (gethostname(host, sizeof(host) - 1) != 0)
        return 0;

    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    // Restricts the answer to IPv4; the cast to sockaddr_in below relies on it.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return 0;
    const DWORD address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

DWORD CUtilAPI::GetIPValue(const char* text)
{
    if (!text)
        return 0;
    DWORD value = 0;
    const char* part = text;
    for (int i = 0; i < 4; ++i) {
        value = (value << 8) | BYTE(strtol(part, nullptr, 10));
        if (i == 3)
            break;
        part = strchr(part, '.');
        if (!part)
            return 0;
        ++part;
    }
    return value;
}

int CUtilAPI::GetMacAddress(std::string&)
{
    // The output string is left untouched.
    return RV_ERROR_NOT_IMPLEMENTED;
}

void CUtilAPI::GetMachineInfo(std::string&, std::string&, unsigned int&, unsigned int&) {}

int CUtilAPI::InitBoxEnv()
{
    return 0;
}
