// Keeps the number of recording folders under the player's cache root
// within a limit: remembers when each folder was last used in the list file
// "cache_list" of the root and removes the least recently used folders
// beyond the limit. Made for one Play call on the player's thread; the list
// file is its only lasting state.
//
//   cache_list = *(last-use-seconds SP folder-name LF)   ascending in time
#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>

class CacheMgr
{
public:
    static constexpr const char* kListFile = "cache_list";

    // base must be an absolute folder of its own; otherwise the manager
    // keeps nothing and AddNewDir refuses every name.
    CacheMgr(std::string base, int max_cache_num);
    CacheMgr(const CacheMgr&) = delete;
    CacheMgr& operator=(const CacheMgr&) = delete;

    // Marks the folder used now, removes the least recently used others
    // beyond the limit (never the one added), makes the folder (and the base
    // when missing) and returns its path ending in '/'; empty for a name
    // that is not one folder level, without a usable base, or when the
    // folder cannot be made.
    std::string AddNewDir(std::string name);

    bool parseListFile();
    void cleanCache(const std::string& keep);
    void rewriteList();

private:
    // A folder name the list may hold: one level inside the root, no blank.
    static bool IsListableName(const std::string& name);
    void Forget(const std::string& name);

    std::string m_base;
    int m_max_cache_num = 0;
    std::map<std::string, time_t> m_names;
    // Ordered by time, then by name: equal seconds stay distinct entries.
    std::set<std::pair<time_t, std::string>> m_times;
};
