/*
 * Maps an HTTP version to its dotted text, added at the end of the caller's string.
 */
#include "http/http_version_text.h"

#include "base/log_wrapper.h"

void AppendHttpVersion(std::string& out, CHttpVersion version)
{
    switch (version) {
    case HTTP_VERSION_1_0:
        out += "1.0";
        break;
    case HTTP_VERSION_1_1:
        out += "1.1";
        break;
    default:
        RV_ASSERT(FALSE);
        break;
    }
}
