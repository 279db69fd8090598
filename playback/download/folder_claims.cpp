/*
 * Decides whether a name may be used by checking it against the files, folders and reserved names
 * claimed so far.
 */
#include "playback/download/folder_claims.h"

#include <vector>

CFolderClaims::Result CFolderClaims::Claim(const std::string& name)
{
    if (m_files.count(name) != 0)
        return TAKEN;
    if (m_reserved.count(name) != 0 || m_folders.count(name) != 0)
        return BLOCKED;
    std::vector<std::string> folders;
    // "a/b/c.png" yields the folders "a" and "a/b".
    for (std::string::size_type slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash);
        if (m_files.count(folder) != 0 || m_reserved.count(folder) != 0)
            return BLOCKED;
        folders.push_back(folder);
    }
    // Nothing is stored before every check has passed, so a refused name blocks no later one.
    m_files.insert(name);
    m_folders.insert(folders.begin(), folders.end());
    return CLAIMED;
}
