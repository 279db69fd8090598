// Texts the recorded-session player derives: the record XML's header
// element and the service's report query.
#pragma once

#include <string>

#include "base/types.h"

// The start tag of the record XML's root element (declaration, comments and
// doctype skipped), or empty while it has not arrived whole.
std::string RecordXmlHeader(const std::string& xml);

// An attribute of a start tag; empty when it is missing.
std::string TagAttribute(const std::string& tag, const std::string& name);

// Percent-encoded for a query value.
std::string QueryValue(const std::string& value);

// The load balancer's address with the service's playback report query:
// site id, user id and the user name ("null" when empty). Empty without an
// address.
std::string ServiceReportQuery(const std::string& albAddress, LONGLONG llSiteId, LONGLONG llUserId,
                               const std::string& userName);
