// What the HTTP stack shows in a log line of text it did not write itself:
// no credentials, session cookies or query strings (service addresses carry
// user app data in their queries), and never more than one short line.
#pragma once

#include <string>

// An address with the user:password in front of the host and its query
// shown as ***.
std::string AddressForLog(const std::string& address);

// The first line of received text, cut to a bounded length, with its query
// strings and the value of an Authorization, Proxy-Authorization, Cookie or
// Set-Cookie field shown as ***.
std::string HttpTextForLog(const std::string& text);
