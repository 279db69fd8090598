// A parsed "http", "https" or "file" address: scheme, host, port and path,
// with the two printed forms built on first use and cached. Made and
// initialised once by whoever needs an address, then only read; it lives on
// its creator's thread (the count has no lock). Heap objects are counted;
// one made on the stack is simply never counted. There is no TLS below it: an
// "https" address only brings the default port 443.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

class CHttpUrl : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // The scheme field holds a copy of one of these; tests compare exactly.
    static const char s_schemeHttp[];
    static const char s_schemeHttps[];
    static const char s_schemeFile[];

    CHttpUrl() = default;

    // Parses the address; false (and no change worth keeping) for an unknown
    // scheme, an empty address or an empty host.
    BOOL Initialize(const std::string& address);
    // A host name, optionally followed by ':' and a decimal port.
    BOOL SetNameAndPort(const std::string& text);
    // 0 stands for the scheme's default port.
    void SetPort(WORD port);
    // An empty path is stored as "/".
    void SetPath(const std::string& path);

    const std::string& GetScheme() const { return m_scheme; }
    const std::string& GetHostName() const { return m_hostName; }
    const std::string& GetPath() const { return m_path; }
    WORD GetPort() const { return m_port; }
    // 80 for "http", 443 for "https", else 0.
    WORD GetDefaultPort() const;
    // "host:port"; with withPort false the default port is left out.
    std::string GetNameAndPort(BOOL withPort) const;
    // Same scheme, host (in any case) and port: one connection serves both.
    bool IsSameServer(const CHttpUrl& other) const;

    // scheme://host[:port]/path
    const std::string& GetAsciiSpec();
    // scheme://host[:port]
    const std::string& GetAsciiSpecNoPath();

private:
    // Host and port changed: both printed forms are rebuilt on next use.
    void ForgetPrintedForms();

    std::string m_asciiSpec;
    std::string m_asciiSpecNoPath;
    std::string m_scheme;
    std::string m_path;
    std::string m_hostName;
    WORD m_port = 0;
};
