// Addresses as applications and redirects give them, printed back.
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "http/http_url.h"

namespace {

CFuzzReader g_addresses("address parser");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CHttpUrl url;
    if (url.Initialize(text)) {
        // Read when it filled the fields: a file address has no host.
        if (!url.GetScheme().empty() && !url.GetPath().empty() &&
            (url.GetScheme() == CHttpUrl::s_schemeFile || !url.GetHostName().empty())) {
            g_addresses.Reached();
        }
        url.GetAsciiSpec();
        url.GetAsciiSpecNoPath();
        url.GetNameAndPort(TRUE);
    }
    CHttpUrl host;
    if (host.SetNameAndPort(text)) {
        host.GetNameAndPort(FALSE);
    }
    return 0;
}
