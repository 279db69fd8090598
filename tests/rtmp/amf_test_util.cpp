/*
 * Converts between hex text and raw bytes and cuts an RTMP message into chunks, so that tests can
 * state wire data readably.
 */
#include "tests/rtmp/amf_test_util.h"

#include <cstdio>
#include <sstream>

std::string Hex(const std::string& text)
{
    std::istringstream in(text);
    std::string bytes;
    unsigned int byte = 0;
    while (in >> std::hex >> byte) {
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

std::string ToHex(const std::string& bytes)
{
    std::string text;
    char digits[4];
    // The bytes must be unsigned: a negative char would be sign-extended and print as FFFFFF80
    // instead of 80.
    for (unsigned char byte : bytes) {
        snprintf(digits, sizeof(digits), "%02X ", byte);
        text += digits;
    }
    return text;
}

std::string Chunked(CRtmpHeader header, const std::string& body, DWORD chunkSize)
{
    std::string wire;
    CRtmpHeader continuation(header);
    continuation.SetHeaderType(HEADER_TYPE_CONTINUATION);
    // The second condition gives an empty body its one header. Ten bytes with chunkSize 4 make
    // chunks at 0, 4 and 8.
    for (size_t offset = 0; offset < body.size() || offset == 0; offset += chunkSize) {
        CRtmpHeader& current = offset == 0 ? header : continuation;
        CFlashStream stream(current.GetEncodeLen());
        EXPECT_EQ(0, current.Encode(stream));
        wire += stream.GetBuf()->FlattenPackage() + body.substr(offset, chunkSize);
        if (body.empty()) {
            break;
        }
    }
    return wire;
}
