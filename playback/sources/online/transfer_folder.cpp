#include "playback/sources/online/transfer_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"

namespace {

// A name no file of a recording takes.
const char kOwnFolder[] = ".transfer-XXXXXX";

}  // namespace

CTransferFolder::~CTransferFolder()
{
    if (!m_own.empty()) {
        CUtilAPI::RemoveAllFiles(m_own, TRUE);
    }
}

std::string CTransferFolder::PathOf(const std::string& name)
{
    if (m_own.empty()) {
        std::string pattern = m_folder + kOwnFolder;
        if (!mkdtemp(&pattern[0])) {
            RV_LOG_WARN("CTransferFolder, can't make a folder in " << m_folder << ", errno=" << errno);
            return std::string();
        }
        m_own = pattern + "/";
    }
    if (!MakeFoldersOf(m_own, name)) {
        RV_LOG_WARN("CTransferFolder, can't make the folders of " << name << " in " << m_own << ", errno=" << errno);
        return std::string();
    }
    return m_own + name;
}

std::string CTransferFolder::Keep(const std::string& path) const
{
    if (m_own.empty() || path.compare(0, m_own.size(), m_own) != 0) {
        return path;
    }
    const std::string name = path.substr(m_own.size());
    const std::string kept = m_folder + name;
    if (!MakeFoldersOf(m_folder, name) || std::rename(path.c_str(), kept.c_str()) != 0) {
        RV_LOG_WARN("CTransferFolder, can't keep " << path << " as " << kept << ", errno=" << errno);
        return std::string();
    }
    return kept;
}
