#include "live/doc_cache_folder.h"

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/util_api.h"

std::string DocCacheFolder(const std::string& given)
{
    if (given.empty() || given.back() == '/')
        return given;
    return given + "/";
}

BOOL EmptyDocCacheFolder(const std::string& folder)
{
    // RemoveAllFiles itself refuses the root and symlinks; a relative folder
    // or one that climbs out is refused here.
    if (folder.empty() || folder[0] != '/' || !IsSafeFolderPath(folder)) {
        RV_LOG_WARN("document cache folder not emptied: " << folder);
        return FALSE;
    }
    return CUtilAPI::RemoveAllFiles(folder, FALSE) == RV_OK;
}
