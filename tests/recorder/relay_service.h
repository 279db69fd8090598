// The peers a relay client meets, on this process's own loopback address:
// the service double's XML interface, load balancer and page server on
// HTTP's port 80 (the relay drops the page server's port), and nginx with
// the conference's RTMP application on 1935. The double answers every
// conference query with itself as load balancer and every ping with itself
// as connect server.
#pragma once

#include <string>

#include "tests/support/rtmp_test_peers.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

class RelayService
{
public:
    static constexpr char kConfID[] = "2001";

    RelayService();

    bool Running() const { return m_nginx.Running() && m_service.Running(); }
    const std::string& Host() const { return m_nginx.Host(); }
    // Files served under /pddata/<conference>/.
    std::string PagesFolder() const { return m_pages / kConfID; }
    // The next request the double saw, pumping the main thread meanwhile;
    // an empty event on time-out.
    ServiceDouble::Event NextRequest();

private:
    TempFolder m_pages;
    NginxRtmpPeer m_nginx;
    ServiceDouble m_service;
};
