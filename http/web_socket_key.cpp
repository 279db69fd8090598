/*
 * Draws the random handshake key and derives the accept value that answers it.
 */
#include "http/web_socket_key.h"

#include <mbedtls/sha1.h>

#include "base/system_random.h"
#include "base/util_api.h"

namespace WebSocketKey {

std::string NewKey()
{
    BYTE nonce[16];
    if (!SystemRandomBytes(nonce, sizeof(nonce))) {
        return std::string();
    }
    std::string key;
    CUtilAPI::Base64Encoder(nonce, sizeof(nonce), key);
    return key;
}

std::string AcceptFor(const std::string& key)
{
    static const char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // The key is hashed as its Base64 text, not decoded back to the 16 bytes, and the GUID follows
    // it with no separator.
    const std::string text = key + kGuid;
    BYTE digest[20];
    mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string accept;
    CUtilAPI::Base64Encoder(digest, sizeof(digest), accept);
    return accept;
}

}  // namespace WebSocketKey
