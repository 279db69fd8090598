#include "live/cache_folder.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"

bool EmptyCacheFolder(std::string& folder)
{
    if (folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    if (folder[0] != '/' || !IsSafeFolderPath(folder)) {
        RV_LOG_WARN("cache folder not emptied: " << folder);
        return false;
    }
    // Refuses a symlink, and a folder that is not there.
    return CUtilAPI::RemoveAllFiles(folder, FALSE) == RV_OK;
}
