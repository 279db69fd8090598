// Helpers shared by the harnesses: the input as a package, a leading byte
// that picks a variant, the input cut into parts, and files holding bytes
// for readers that only take a path.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    explicit CFuzzBytes(const std::string& text)
        : CFuzzBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size())
    {
    }
    // The text must outlive the package.
    explicit CFuzzBytes(std::string&&) = delete;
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

// The input cut at each "\n@@\n" into parts: the files, messages or
// pieces of a harness that reads more than one.
inline std::vector<std::string> SplitParts(const uint8_t* data, size_t size)
{
    static const std::string kSeparator = "\n@@\n";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = text.find(kSeparator); at != std::string::npos; at = text.find(kSeparator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + kSeparator.size();
    }
    parts.push_back(text.substr(from));
    return parts;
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

// A folder of this process, removed with what it holds when it goes away.
class CFuzzFolder
{
public:
    CFuzzFolder()
    {
        const char* dir = std::getenv("TMPDIR");
        m_path = std::string(dir && *dir ? dir : "/tmp") + "/strovik-fuzz-XXXXXX";
        if (!mkdtemp(m_path.data())) {
            m_path.clear();
        }
    }
    ~CFuzzFolder()
    {
        if (!m_path.empty()) {
            nftw(m_path.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
                 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;

    // Ends with '/'; empty when the folder could not be made.
    std::string Path() const { return m_path.empty() ? m_path : m_path + "/"; }
    // Writes the file of that name in the folder.
    bool Write(const std::string& name, const std::string& bytes) const
    {
        FILE* file = std::fopen((Path() + name).c_str(), "wb");
        if (!file) {
            return false;
        }
        const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && ok;
    }

private:
    std::string m_path;
};
