// Byte helpers of the AMF and RTMP tests: encode into a stream of exactly the
// announced length, and read from caller bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/data_package.h"
#include "media/flash_stream.h"
#include "rtmp/rtmp_header.h"

// Bytes from a hex text such as "02 00 03 61 62 63".
std::string Hex(const std::string& text);
// The hex text of bytes, for readable failures.
std::string ToHex(const std::string& bytes);

// One message on the wire the way a sender chunks it: the header, then a
// type-3 continuation header (extended timestamp included) every chunkSize
// bytes.
std::string Chunked(CRtmpHeader header, const std::string& body, DWORD chunkSize);

// Encodes into a stream of GetEncodeLen() (or GetLength()) bytes and expects
// both the result 0 and the stream to be exactly full.
template <class T>
std::string EncodeExactly(T& value, DWORD length)
{
    CFlashStream stream(length);
    EXPECT_EQ(0, value.Encode(stream));
    EXPECT_TRUE(stream.Eof(FALSE)) << "room left after Encode";
    return stream.GetBuf()->FlattenPackage();
}

// A package over a copy of the bytes, and a read stream over that package.
class CByteSource
{
public:
    explicit CByteSource(const std::string& bytes)
        : m_bytes(bytes),
          m_package(static_cast<DWORD>(m_bytes.size()), m_bytes.data(), CDataPackage::DONT_DELETE,
                    static_cast<DWORD>(m_bytes.size())),
          m_stream(m_package, FALSE)
    {
    }

    CFlashStream& Stream() { return m_stream; }
    CDataPackage& Package() { return m_package; }
    DWORD Left() const { return m_package.GetPackageLength(); }

private:
    std::string m_bytes;
    CDataPackage m_package;
    CFlashStream m_stream;
};
