// A server's Digest challenge line, then the answer built from it.
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "http/digest_auth.h"

namespace {

CFuzzReader g_challenges("Digest challenge reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string challenge(reinterpret_cast<const char*>(data), size);
    std::string realm;
    std::string nonce;
    std::string opaque;
    WORD algorithms = 0;
    WORD qops = 0;
    if (CDigestAuth::ParseChallenge(challenge.c_str(), realm, nonce, opaque, algorithms, qops)) {
        // Read when it filled the realm and the nonce the answer needs.
        if (!realm.empty() && !nonce.empty()) {
            g_challenges.Reached();
        }
        const std::string ha1 = CDigestAuth::CalcDigestHA1("MD5-sess", "user", realm, "secret", nonce, "0a4f113b");
        CDigestAuth::CalcDigestResponse(ha1, nonce, "00000001", "0a4f113b", "auth", "GET", "/");
    }
    return 0;
}
