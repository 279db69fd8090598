// An RTMP address as the client session reads it:
//   rtmp-address = scheme "://" [user ":" password "@"] host [":" port] "/" app ["?" query]
// The credentials are taken out of the address that travels as tcUrl; the
// application keeps its query, where the service passes its join parameters.
// A plain value.
#pragma once

#include <string>

struct CRtmpAddress
{
    // RTMP's port when the address names none.
    static constexpr unsigned short kDefaultPort = 1935;

    // What the address lacks stays empty.
    static CRtmpAddress Parse(const std::string& url);

    // The address without its credentials, query included.
    std::string m_strTcUrl;
    // The host, or host:port when the address gives a port.
    std::string m_strHost;
    // Everything behind the host's '/', query included.
    std::string m_strApp;
    std::string m_strUser;
    std::string m_strPassword;
};
