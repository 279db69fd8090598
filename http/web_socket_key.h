// The key pair of the WebSocket opening handshake: the client's random
// Sec-WebSocket-Key and the Sec-WebSocket-Accept a server derives from it
// (Base64 of SHA-1 over the key and the protocol's fixed GUID).
#pragma once

#include <string>

namespace WebSocketKey {

// 16 bytes from the system's random source, in Base64; empty when none
// could be read.
std::string NewKey();
std::string AcceptFor(const std::string& key);

}  // namespace WebSocketKey
