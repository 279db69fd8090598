// nginx on a free loopback port, serving the folder's www/ and whatever
// extra server lines a test gives; its access log is the folder's
// access.log ("STATUS REQUEST-LINE" per request), and range.log the same
// with the request's Range field after it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/loopback_peer.h"
#include "tests/support/peer_log.h"
#include "tests/support/temp_folder.h"

class NginxPeer
{
public:
    explicit NginxPeer(const TempFolder& folder, const std::string& serverLines = std::string())
        : m_port(FreeLoopbackPort()), m_log(folder / "access.log"), m_rangeLog(folder / "range.log")
    {
        namespace fs = std::filesystem;
        const fs::path root = folder.Path();
        fs::create_directories(root / "www");
        const std::string config =
            "daemon off;\nmaster_process off;\n"
            "pid " + (root / "nginx.pid").string() + ";\n"
            "error_log " + (root / "error.log").string() + ";\n"
            "events {}\n"
            "http {\n"
            "    log_format line '$status $request';\n"
            "    log_format range '$status $request $http_range';\n"
            "    access_log " + (root / "access.log").string() + " line;\n"
            "    access_log " + (root / "range.log").string() + " range;\n"
            "    client_body_temp_path " + (root / "body").string() + ";\n"
            "    server {\n"
            "        listen 127.0.0.1:" + std::to_string(m_port) + ";\n"
            "        root " + (root / "www").string() + ";\n" +
            serverLines +
            "    }\n"
            "}\n";
        WriteWholeFile(root / "nginx.conf", config);
        const std::string nginx = fs::exists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
        m_peer.reset(new LoopbackPeer({nginx, "-p", root.string(), "-c", (root / "nginx.conf").string(), "-e",
                                       (root / "error.log").string()},
                                      m_port));
    }
    bool Running() const { return m_peer->Running(); }
    unsigned short Port() const { return m_port; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // The readers wait for the lines the test knows were answered (see
    // peer_log.h).

    // "STATUS PATH" of each request, in the order nginx answered them, once
    // at least `count` are logged.
    std::vector<std::string> Requests(size_t count) const
    {
        std::vector<std::string> requests;
        for (const std::string& line : LoggedLines(Reader(m_log), AnyLine, count))
            requests.push_back(StatusAndPath(line));
        return requests;
    }
    // How many times nginx answered the request ("STATUS PATH"), once it is
    // logged at least `count` times.
    size_t Count(const std::string& request, size_t count) const
    {
        const auto answered = [&](const std::string& line) { return StatusAndPath(line) == request; };
        return LoggedLines(Reader(m_log), answered, count).size();
    }
    // range.log, once it holds at least `count` lines.
    std::string RangeLog(size_t count) const
    {
        LoggedLines(Reader(m_rangeLog), AnyLine, count);
        return ReadWholeFile(m_rangeLog);
    }

private:
    static std::function<std::string()> Reader(const std::string& file)
    {
        return [file] { return ReadWholeFile(file); };
    }
    static std::string StatusAndPath(const std::string& line)
    {
        std::istringstream fields(line);
        std::string status, method, path;
        fields >> status >> method >> path;
        return status + " " + path;
    }

    unsigned short m_port;
    std::string m_log;
    std::string m_rangeLog;
    std::unique_ptr<LoopbackPeer> m_peer;
};
