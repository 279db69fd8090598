/*
 * Saves a block of bytes to disk, replacing what the path held, and reports failure through the
 * log and the result.
 */
#include "live/httpflv/whole_file.h"

#include <cstdio>

#include "base/log_wrapper.h"

bool WriteWholeFile(const std::string& path, const std::string& data, const char* what)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        RV_LOG_ERROR("open " << what << " file fail,filename=" << path);
        return false;
    }
    const size_t written = std::fwrite(data.data(), 1, data.size(), file);
    // Buffered bytes may reach the disk only at the close, so its result counts too.
    const bool closed = std::fclose(file) == 0;
    if (written != data.size() || !closed) {
        RV_LOG_ERROR("write " << what << " file fail,filename=" << path);
        return false;
    }
    return true;
}
