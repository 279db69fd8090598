/*
 * Limits the folders under one root by removing the least recently used. The constructor loads the
 * list file into two indexes, by name and by time; AddNewDir makes and stamps a folder, then has
 * cleanCache remove the surplus and write the list back. Both indexes must hold the same name and
 * time pairs, so every change touches both. A cleared base switches the manager off.
 */
#include "playback/cache/cache_mgr.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"
#include "playback/cache/file_data.h"

CacheMgr::CacheMgr(std::string base, int max_cache_num) : m_base(std::move(base))
{
    RV_LOG_INFO("max_cache_num: " << max_cache_num);
    // A negative limit counts as 0. Even then the folder just added stays, because cleanCache
    // passes over it.
    m_max_cache_num = max_cache_num < 0 ? 0 : max_cache_num;
    // Folders under the base are removed: it must be a folder of its own.
    if (m_base.empty() || m_base[0] != '/' || !IsSafeFolderPath(m_base)) {
        RV_LOG_WARN("CacheMgr, refused cache folder=" << m_base);
        m_base.clear();
        return;
    }
    if (m_base.back() != '/') {
        m_base += '/';
    }
    // A bad line ends the parse with the earlier lines already loaded, so both indexes are emptied
    // and the cache starts with no known folders.
    if (!parseListFile()) {
        m_names.clear();
        m_times.clear();
    }
}

bool CacheMgr::IsListableName(const std::string& name)
{
    // The list separates its fields with a blank.
    return IsSafeRelativePath(name) && name.find_first_of("/ ") == std::string::npos && name != ".";
}

bool CacheMgr::parseListFile()
{
    std::string text;
    if (m_base.empty() || !HasFileData(m_base + kListFile) ||
        RV_FAILED(GetFileData(m_base + kListFile, text))) {
        return false;
    }
    for (const std::string& line : split(text, '\n')) {
        const std::vector<std::string> pieces = split(line, ' ');
        // A name that would leave the root is never removed from under it.
        if (pieces.size() != 2 || !IsListableName(pieces[1])) {
            RV_LOG_INFO("parse failed, format error");
            return false;
        }
        // Text that is not a number gives 0, which makes the folder the oldest and the first to be
        // removed.
        const time_t when = static_cast<time_t>(strtoll(pieces[0].c_str(), nullptr, 10));
        // Of two lines with the same name the first counts; adding the second time to m_times
        // would leave a pair that m_names does not match.
        if (m_names.emplace(pieces[1], when).second) {
            m_times.emplace(when, pieces[1]);
        }
    }
    RV_LOG_INFO("parse result: ");
    for (const auto& entry : m_times) {
        RV_LOG_INFO("time: " << entry.first << " dir name: " << entry.second);
    }
    return true;
}

std::string CacheMgr::AddNewDir(std::string name)
{
    if (m_base.empty() || !IsListableName(name)) {
        RV_LOG_WARN("CacheMgr::AddNewDir, refused dir name=" << name);
        return std::string();
    }
    // The base folder is made too when it is missing.
    if (!MakeFoldersOf(m_base, name + "/")) {
        RV_LOG_WARN("CacheMgr::AddNewDir, can't make dir=" << m_base << name << ", errno=" << errno);
        return std::string();
    }
    const time_t now = time(nullptr);
    const auto found = m_names.find(name);
    if (found != m_names.end()) {
        RV_LOG_INFO("find dir in cache: " << name);
        // The time is part of the set's key, so the old pair is erased while found->second still
        // holds the old time.
        m_times.erase({found->second, name});
        found->second = now;
    } else {
        m_names.emplace(name, now);
    }
    m_times.emplace(now, name);
    cleanCache(name);
    return m_base + name + "/";
}

void CacheMgr::cleanCache(const std::string& keep)
{
    // With a limit of 2 and a:100, b:200, c:300, where c was just added, only a is removed. The
    // kept folder need not be the newest: a clock set back can put it first, hence the explicit
    // skip.
    for (auto oldest = m_times.begin(); m_names.size() > static_cast<size_t>(m_max_cache_num) &&
                                        oldest != m_times.end();) {
        const std::string name = oldest->second;
        // Advanced before Forget erases the entry, which would invalidate an iterator still
        // pointing to it.
        ++oldest;
        if (name == keep) {
            continue;
        }
        CUtilAPI::RemoveAllFiles(m_base + name, TRUE);
        RV_LOG_INFO("remove the lru dir: " << name);
        Forget(name);
    }
    // Written even when nothing was removed, since the added folder's time has changed.
    rewriteList();
}

void CacheMgr::Forget(const std::string& name)
{
    const auto found = m_names.find(name);
    if (found != m_names.end()) {
        // The time is taken from the name's entry, so the pair goes first and the name after it.
        m_times.erase({found->second, name});
        m_names.erase(found);
    }
}

void CacheMgr::rewriteList()
{
    std::string text;
    for (const auto& entry : m_times) {
        text += std::to_string(static_cast<long long>(entry.first)) + " " + entry.second + "\n";
    }
    // The text goes to a neighbouring file first: if that cannot be opened or the write falls
    // short, the previous list stays as it was.
    const std::string temp = m_base + kListFile + ".tmp";
    FILE* file = fopen(temp.c_str(), "wb");
    if (!file) {
        RV_LOG_INFO("open cache file list tmp failed: " << temp);
        return;
    }
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    fclose(file);
    if (written) {
        rename(temp.c_str(), (m_base + kListFile).c_str());
    }
}
