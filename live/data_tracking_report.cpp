/*
 * Builds a tracking event as one JSON object in a string, with text fields escaped and the two
 * numbers printed bare; the wall clock supplies milliseconds since the system clock's epoch.
 */
#include "live/data_tracking_report.h"

#include <chrono>
#include <cstdio>

// Ids come from the application and the server: a quote or a control
// character in one must not break the object the application posts.
std::string JsonEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // unsigned matters: as negative chars, UTF-8 bytes would pass the test for control characters
    // instead of being copied unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string FormatDataTrackingReport(const std::string& type, const std::string& webcastId, LONGLONG userId,
                                     LONGLONG timestampMs, const std::string& id)
{
    // The casts print negative numbers as large positive ones: -1 becomes 18446744073709551615.
    return "{\"type\": \"" + JsonEscaped(type) + "\", \"webcastId\": \"" + JsonEscaped(webcastId) +
           "\", \"userId\": " + std::to_string(static_cast<unsigned long long>(userId)) +
           ", \"timestamp\":" + std::to_string(static_cast<unsigned long long>(timestampMs)) + ", \"id\":\"" +
           JsonEscaped(id) + "\"}";
}

LONGLONG WallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
