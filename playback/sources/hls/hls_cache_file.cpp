#include "playback/sources/hls/hls_cache_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/log_wrapper.h"

namespace {

// The folder part of a path, "/" included; empty without one.
std::string FolderOf(const std::string& path)
{
    size_t cut = path.rfind('/');
    if (cut == std::string::npos) {
        cut = path.rfind('\\');
    }
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

namespace HlsCacheFile {

BOOL IsFileCached(const std::string& strPath)
{
    struct stat st;
    return !strPath.empty() && stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

int SaveFileData(const std::string& strFile, const std::string& strData)
{
    if (strFile.empty() || strData.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    const std::string folder = FolderOf(strFile);
    if (!folder.empty() && access(folder.c_str(), F_OK) != 0) {
        CreateDirectory(folder);
    }
    const std::string temp = strFile + ".tmp";
    FILE* file = fopen(temp.c_str(), "wb");
    if (!file) {
        RV_LOG_ERROR("can't open the file:" << temp << ", errorno =" << errno);
        return RV_ERROR_FAILURE;
    }
    const size_t written = fwrite(strData.data(), 1, strData.size(), file);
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

void CreateDirectory(const std::string& strDir)
{
    if (strDir.empty() || mkdir(strDir.c_str(), 0755) == 0) {
        if (!strDir.empty()) {
            RV_LOG_INFO("Create directory:" << strDir);
        }
        return;
    }
    if (errno != ENOENT) {
        return;
    }
    // A parent is missing: make it first, then this level.
    const std::string trimmed = strDir.back() == '/' ? strDir.substr(0, strDir.size() - 1) : strDir;
    const std::string parent = FolderOf(trimmed);
    if (parent.empty() || parent == "/" || parent == strDir) {
        return;
    }
    CreateDirectory(parent);
    if (mkdir(strDir.c_str(), 0755) == 0) {
        RV_LOG_INFO("Create directory:" << strDir);
    }
}

}  // namespace HlsCacheFile
