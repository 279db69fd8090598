// An in-memory copy of a setup file (section -> key -> value) that collects
// changes until Save2File writes it back. Unlike the file getters of
// CConfigReader it compares names byte by byte, and when a key repeats the
// last line wins. Comments, blank lines and the file's order are not kept.
#pragma once

#include <map>
#include <string>

#include "base/types.h"

class CConfigureMgr
{
public:
    // Plain byte-wise order of section and key names.
    struct strltcompare
    {
        bool operator()(const std::string& a, const std::string& b) const { return a < b; }
    };

    CConfigureMgr() = default;
    ~CConfigureMgr() = default;
    CConfigureMgr(const CConfigureMgr&) = delete;
    CConfigureMgr& operator=(const CConfigureMgr&) = delete;

    void RemoveAll();
    BOOL ReadConfigureFromFile(const char* path);
    BOOL UpdateConfigure(const char* section, const char* key, const char* value);
    // Removes a key, and its section once it is empty.
    BOOL RemoveConfigure(const char* section, const char* key);
    // Writes every section that holds a key, and every pair with a non-empty
    // key and value, in byte order; then empties the manager. The file's
    // folder is created (one level) when missing.
    BOOL Save2File(const char* path);
    // Removes the file at `path`.
    BOOL Clear(const char* path);

private:
    using KeyMap = std::map<std::string, std::string, strltcompare>;
    std::map<std::string, KeyMap, strltcompare> m_sections;
};
