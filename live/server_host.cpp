/*
 * Cuts the scheme off before looking for the port, because the scheme's own colon would otherwise
 * end the host.
 */
#include "live/server_host.h"

std::string ServerHost(const std::string& address)
{
    std::string host = address;
    const size_t scheme = host.find("://");
    if (scheme != std::string::npos)
        host.erase(0, scheme + 3);
    const size_t colon = host.find(':');
    if (colon != std::string::npos)
        host.erase(colon);
    return host;
}
