#include "live/doc_cache_folder.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"

bool EmptyDocCacheFolder(std::string& folder)
{
    if (folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    // Only a folder of our own: never a relative one, the root or a path
    // that climbs out through "..".
    if (folder[0] != '/' || !IsSafeFolderPath(folder)) {
        RV_LOG_WARN("document cache folder not emptied: " << folder);
        return false;
    }
    // Refuses a symlink, and a folder that is not there.
    return CUtilAPI::RemoveAllFiles(folder, FALSE) == RV_OK;
}
