// The data-tracking report: one line of JSON that the application posts
// for the facade (a join, a keep-alive, a chat, a question or a vote).
//   {"type": T, "webcastId": W, "userId": U, "timestamp":MS, "id":I}
// The spacing is the service's; string values are JSON-escaped.
#pragma once

#include <string>

#include "base/types.h"

std::string FormatDataTrackingReport(const std::string& type, const std::string& webcastId, LONGLONG userId,
                                     LONGLONG timestampMs, const std::string& id);

// The text with quotes, backslashes and control characters escaped, for a
// JSON string value.
std::string JsonEscaped(const std::string& text);

// Milliseconds since 1970 by the wall clock.
LONGLONG WallClockMs();
