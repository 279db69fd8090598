/*
 * Checks for and writes whole files in a cache folder. SaveFileData refuses unsafe names and empty
 * data before it touches the disk, makes the folders, writes a temporary file and renames it into
 * place; a failed write or rename removes the temporary file.
 */
#include "playback/sources/hls/hls_cache_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/safe_path.h"

namespace HlsCacheFile {

BOOL IsFileCached(const std::string& strPath)
{
    struct stat st;
    return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int SaveFileData(const std::string& strFolder, const std::string& strName, const std::string& strData)
{
    if (!IsSafeRelativePath(strName) || strData.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    if (!MakeFoldersOf(strFolder, strName)) {
        RV_LOG_ERROR("can't make the folders of " << strName << " in " << strFolder << ", errorno =" << errno);
        return RV_ERROR_FAILURE;
    }
    // The folder and the name are joined as they are, so strFolder has to bring its own closing
    // separator.
    const std::string strFile = strFolder + strName;
    const std::string temp = strFile + ".tmp";
    FILE* file = fopen(temp.c_str(), "wb");
    if (!file) {
        RV_LOG_ERROR("can't open the file:" << temp << ", errorno =" << errno);
        return RV_ERROR_FAILURE;
    }
    const size_t written = fwrite(strData.data(), 1, strData.size(), file);
    // fclose writes out what is still buffered, so a full disk may show up here though fwrite took
    // all the bytes.
    const bool closed = fclose(file) == 0;
    if (written != strData.size() || !closed) {
        RV_LOG_ERROR("fail write the file:" << temp << ", errorno =" << errno);
        remove(temp.c_str());
        return RV_ERROR_FAILURE;
    }
    if (rename(temp.c_str(), strFile.c_str()) != 0) {
        RV_LOG_ERROR("fail rename the file:" << temp << ", errorno =" << errno);
        remove(temp.c_str());
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

}  // namespace HlsCacheFile
