// The host of a server address as the load balancer names it: without a
// scheme, and without a port or whatever follows one.
#pragma once

#include <string>

std::string ServerHost(const std::string& address);
