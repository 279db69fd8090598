// Small helpers shared by the media suites.
#pragma once

#include <initializer_list>
#include <string>

#include "base/data_package.h"
#include "media/flash_stream.h"

inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// A package over a copy of the bytes, ready to be read.
class CInputPackage
{
public:
    explicit CInputPackage(const std::string& bytes)
        : m_text(bytes),
          m_package(static_cast<DWORD>(m_text.size()), m_text.data(), CDataPackage::DONT_DELETE,
                    static_cast<DWORD>(m_text.size()))
    {
    }
    CDataPackage& Get() { return m_package; }

private:
    std::string m_text;
    CDataPackage m_package;
};

// Encodes with an exact-size stream and returns the bytes.
template <class T>
std::string EncodeToBytes(T& value, UI32 len)
{
    CFlashStream stream(len);
    value.Encode(stream);
    return stream.GetBuf()->FlattenPackage();
}
