#include "tests/recorder/relay_service.h"

#include <sys/stat.h>

#include "tests/support/pump_main.h"

namespace {

constexpr unsigned short kHttpPort = 80;

std::string Scenario(const std::string& pages)
{
    return R"({"relay": {"xmlapi": [{"body": "<getEventAlbInfoResponse><result>OK</result>)"
           R"(<server>http://{host}</server><isAAC>1</isAAC></getEventAlbInfoResponse>"}],)"
           R"("svrping": [{"body": "<PingResult connectsvr=\"rtmp://{host}:1935\"/>"}],)"
           R"("pages": ")" + pages + R"("}})";
}

std::string NginxApplication()
{
    return std::string("        application ") + RelayService::kConfID + " { live on; }\n";
}

}  // namespace

RelayService::RelayService()
    : m_nginx(NginxApplication()), m_service(m_nginx.Host(), Scenario(m_pages.Path()), kHttpPort)
{
    mkdir(PagesFolder().c_str(), 0755);
}

ServiceDouble::Event RelayService::NextRequest()
{
    ServiceDouble::Event event;
    PumpMainUntil([&] {
        event = m_service.Next(0);
        return !event.event.empty();
    }, std::chrono::milliseconds(kPeerPatienceMs));
    return event;
}
