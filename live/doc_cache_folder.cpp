#include "live/doc_cache_folder.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"

void EmptyDocCacheFolder(std::string& folder)
{
    if (folder.empty())
        return;
    if (folder.back() != '/')
        folder += '/';
    // Only a folder of our own: never a relative one, the root or a path
    // that climbs out through "..".
    if (!IsSafeFolderPath(folder) || folder[0] != '/') {
        RV_LOG_WARN("document cache folder not emptied: " << folder);
        return;
    }
    CUtilAPI::RemoveAllFiles(folder, FALSE);
}
