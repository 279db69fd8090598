// Apache httpd on a free loopback port with its own configuration in the
// test's folder: /digest/ behind mod_auth_digest (realm "digest-realm") and
// /basic/ behind mod_auth_basic (realm "basic-realm"), one user each, and
// an access log of "STATUS REQUEST-LINE AUTHORIZATION" lines. The user
// files are written by python3, not by our own hashing.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/temp_folder.h"

// The constructor does the whole setup: it writes the pages, the user files and httpd.conf below
// the folder, then starts the server on them. The other methods only read m_root, m_port or
// m_peer. The folder has to outlive this object, since the server reads its files and writes its
// logs there while it runs.
class ApachePeer
{
public:
    static constexpr const char* kDigestUser = "alice";
    static constexpr const char* kBasicUser = "bob";
    static constexpr const char* kPassword = "secret";

    explicit ApachePeer(const TempFolder& folder) : m_root(folder.Path()), m_port(FreeLoopbackPort())
    {
        namespace fs = std::filesystem;
        // The server's children may run as nobody: everything is readable.
        chmod(m_root.c_str(), 0755);
        // Each page names its area: /digest/file.txt holds "digest content", so a body shows which
        // location served it.
        for (const char* area : {"digest", "basic"}) {
            fs::create_directories(m_root + "/www/" + area);
            WriteWholeFile(m_root + "/www/" + area + "/file.txt", std::string(area) + " content");
        }
        // The Digest entry is the MD5 of "alice:digest-realm:secret". It covers the realm, so a
        // realm changed here but not in AuthName below makes the Digest login fail. The doubled
        // braces of the f-string come out as a literal {SHA}, which marks a Base64 SHA-1 entry.
        const std::string users = "import base64, hashlib, sys\n"
                                  "root, user1, user2, pw = sys.argv[1:]\n"
                                  "ha1 = hashlib.md5(f'{user1}:digest-realm:{pw}'.encode()).hexdigest()\n"
                                  "open(root + '/digest.users', 'w').write(f'{user1}:digest-realm:{ha1}\\n')\n"
                                  "sha = base64.b64encode(hashlib.sha1(pw.encode()).digest()).decode()\n"
                                  "open(root + '/basic.users', 'w').write(f'{user2}:{{SHA}}{sha}\\n')\n";
        RunProgram({"python3", "-c", users, m_root, kDigestUser, kBasicUser, kPassword});
        const std::string modules = "/usr/lib/apache2/modules/";
        std::string config = "ServerRoot " + m_root + "\nServerName 127.0.0.1\n" +
                             "Listen 127.0.0.1:" + std::to_string(m_port) + "\n" + "PidFile " + m_root +
                             "/httpd.pid\nErrorLog " + m_root + "/error.log\nUser nobody\nGroup nogroup\n" +
                             "StartServers 1\nMinSpareServers 1\nMaxSpareServers 2\n";
        // Each name is used twice: auth_digest gives "LoadModule auth_digest_module
        // /usr/lib/apache2/modules/mod_auth_digest.so".
        for (const char* module : {"mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user",
                                   "auth_basic", "auth_digest"}) {
            config += "LoadModule " + std::string(module) + "_module " + modules + "mod_" + module + ".so\n";
        }
        // A request without an Authorization header is logged with "-" in its place, as in "401
        // GET /basic/file.txt HTTP/1.1 -".
        config += "LogFormat \"%>s %r %{Authorization}i\" auth\nCustomLog " + m_root + "/access.log auth\n" +
                  "DocumentRoot " + m_root + "/www\n" +
                  "<Location /digest/>\n  AuthType Digest\n  AuthName \"digest-realm\"\n"
                  "  AuthDigestProvider file\n  AuthUserFile " + m_root + "/digest.users\n"
                  "  Require valid-user\n</Location>\n"
                  "<Location /basic/>\n  AuthType Basic\n  AuthName \"basic-realm\"\n"
                  "  AuthBasicProvider file\n  AuthUserFile " + m_root + "/basic.users\n"
                  "  Require valid-user\n</Location>\n";
        // The server reads this file as it starts, so it is written first. With -DFOREGROUND the
        // server does not detach, and the process m_peer started stays the server itself.
        WriteWholeFile(m_root + "/httpd.conf", config);
        // At its stop the server signals its whole process group.
        m_peer.reset(new LoopbackPeer({"/usr/sbin/apache2", "-f", m_root + "/httpd.conf", "-DFOREGROUND"}, m_port,
                                      "127.0.0.1", ProcessGroup::kOwn));
    }

    bool Running() const { return m_peer->Running(); }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Apache logs a request after answering it, so a line may appear a moment after the client has
    // its response.
    std::string AccessLog() const { return ReadWholeFile(m_root + "/access.log"); }

private:
    std::string m_root;
    unsigned short m_port;
    std::unique_ptr<LoopbackPeer> m_peer;
};
