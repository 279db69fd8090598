// Helpers shared by the harnesses: the input as a package, a leading byte
// that picks a variant, and a file holding the input for readers that only
// take a path.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/data_package.h"

// A package over the caller's bytes; nothing is copied or freed.
class CFuzzBytes
{
public:
    CFuzzBytes(const uint8_t* data, size_t size)
        : m_package(static_cast<DWORD>(size), reinterpret_cast<LPCSTR>(data), CDataPackage::DONT_DELETE,
                    static_cast<DWORD>(size))
    {
    }
    CDataPackage& Package() { return m_package; }

private:
    CDataPackage m_package;
};

// Takes the first byte as a choice among `count` variants (0 when empty).
inline unsigned TakeChoice(const uint8_t*& data, size_t& size, unsigned count)
{
    if (size == 0) {
        return 0;
    }
    const unsigned choice = data[0] % count;
    ++data;
    --size;
    return choice;
}

// A file of this process that holds bytes; removed when it goes away.
class CFuzzFile
{
public:
    CFuzzFile()
    {
        const char* dir = std::getenv("TMPDIR");
        m_path = std::string(dir && *dir ? dir : "/tmp") + "/strovik-fuzz-XXXXXX";
        const int fd = mkstemp(m_path.data());
        if (fd >= 0) {
            close(fd);
        }
    }
    ~CFuzzFile() { std::remove(m_path.c_str()); }
    CFuzzFile(const CFuzzFile&) = delete;
    CFuzzFile& operator=(const CFuzzFile&) = delete;

    const std::string& Path() const { return m_path; }
    // Replaces (append false) or extends the file's bytes.
    bool Write(const uint8_t* data, size_t size, bool append) const
    {
        FILE* file = std::fopen(m_path.c_str(), append ? "ab" : "wb");
        if (!file) {
            return false;
        }
        const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && ok;
    }

private:
    std::string m_path;
};
