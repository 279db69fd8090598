/*
 * Holds a setup file as nested maps that are filled by reading, changed by updates and removals,
 * and emptied by saving. Changes reach the disk only through Save2File. Reading merges into what
 * is already held, so RemoveAll must come first when only the file's content is wanted.
 */
#include "base/configure_mgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/no_follow_file.h"
#include "base/setup_file_parser.h"

void CConfigureMgr::RemoveAll()
{
    m_sections.clear();
}

BOOL CConfigureMgr::ReadConfigureFromFile(const char* path)
{
    std::string section;
    return CSetupFileParser::Scan(
        path, [&](CSetupFileParser::LineKind kind, const std::string& name, const std::string& value) {
            if (kind == CSetupFileParser::SECTION_LINE) {
                section = name;
            } else {
                // Sections that appear twice are merged, and a header without keys leaves no
                // entry.
                m_sections[section][name] = value;
            }
            return true;
        });
}

BOOL CConfigureMgr::UpdateConfigure(const char* section, const char* key, const char* value)
{
    if (section == nullptr || key == nullptr || value == nullptr) {
        return FALSE;
    }
    m_sections[section][key] = value;
    return TRUE;
}

BOOL CConfigureMgr::RemoveConfigure(const char* section, const char* key)
{
    if (section == nullptr || key == nullptr) {
        return FALSE;
    }
    const auto found = m_sections.find(section);
    if (found == m_sections.end() || found->second.erase(key) == 0) {
        return FALSE;
    }
    if (found->second.empty()) {
        m_sections.erase(found);
    }
    return TRUE;
}

BOOL CConfigureMgr::Save2File(const char* path)
{
    if (path == nullptr) {
        return FALSE;
    }
    FILE* file = FopenNoFollow(path, "w");
    if (file == nullptr) {
        const std::string folder(path);
        const size_t slash = folder.rfind('/');
        // Without a folder part, or with the root as folder, there is nothing to create.
        if (slash == std::string::npos || slash == 0) {
            return FALSE;
        }
        mkdir(folder.substr(0, slash).c_str(), 0755);
        file = FopenNoFollow(path, "w");
        if (file == nullptr) {
            return FALSE;
        }
    }

    for (const auto& section : m_sections) {
        if (section.second.empty()) {
            continue;
        }
        fprintf(file, "[%s]\n", section.first.c_str());
        for (const auto& pair : section.second) {
            // Setting a key to an empty value therefore drops it from the saved file.
            if (!pair.first.empty() && !pair.second.empty()) {
                fprintf(file, "%s=%s\n", pair.first.c_str(), pair.second.c_str());
            }
        }
    }
    // ferror must be asked before fclose ends the stream; fclose then reports errors from flushing
    // the last buffered bytes.
    const bool written = ferror(file) == 0;
    const bool closed = fclose(file) == 0;
    RemoveAll();
    return written && closed;
}

BOOL CConfigureMgr::Clear(const char* path)
{
    if (path != nullptr) {
        unlink(path);
    }
    return TRUE;
}
