#include "http/plain_http_address.h"

bool ConvertHttpsToHttp(std::string& address)
{
    if (address.compare(0, 5, "https") != 0)
        return false;
    address.replace(0, 5, "http");
    const std::string::size_type port = address.find(":443/");
    if (port != std::string::npos)
        address.replace(port, 5, "/");
    return true;
}

std::string HttpFromHttps(std::string address)
{
    ConvertHttpsToHttp(address);
    return address;
}
