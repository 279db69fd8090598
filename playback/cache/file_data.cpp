/*
 * Reads and writes files as whole strings and cuts text at a separator. Saving goes through a
 * temporary file beside the target, and reading through a local string, so that a failed read or
 * write leaves the caller's data and the old file alone.
 */
#include "playback/cache/file_data.h"

#include <cerrno>
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/whole_file.h"

int SaveFileData(const std::string& strPath, const std::string& strData)
{
    if (strPath.empty() || strData.empty()) {
        // Empty data counts as success and leaves an existing file as it is; this cannot be used
        // to empty one.
        return RV_OK;
    }
    const std::string temp = strPath + ".tmp";
    FILE* file = fopen(temp.c_str(), "wb");
    if (!file) {
        RV_LOG_ERROR("can't open the file:" << temp << ", errorno =" << errno);
        return RV_ERROR_FAILURE;
    }
    const bool written = fwrite(strData.data(), 1, strData.size(), file) == strData.size();
    // A full disk may only show when the buffer is flushed.
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        RV_LOG_ERROR("fail write the file:" << temp << ", errorno =" << errno);
        remove(temp.c_str());
        return RV_ERROR_FAILURE;
    }
    rename(temp.c_str(), strPath.c_str());
    return RV_OK;
}

int GetFileData(const std::string& strPath, std::string& strData)
{
    if (strPath.empty()) {
        return RV_OK;
    }
    std::string content;
    if (RV_FAILED(ReadWholeFile(strPath, content))) {
        RV_LOG_ERROR("can't open the file:" << strPath << ", errorno =" << errno);
        return RV_ERROR_FAILURE;
    }
    // Swapped in only after a successful read, so strData keeps its old content on failure.
    strData.swap(content);
    return RV_OK;
}

bool HasFileData(const std::string& strPath)
{
    if (strPath.empty()) {
        return false;
    }
    FILE* file = fopen(strPath.c_str(), "rb");
    if (!file) {
        return false;
    }
    // The position at the end of the file is its size, so nothing has to be read.
    const bool nonEmpty = fseek(file, 0, SEEK_END) == 0 && ftell(file) > 0;
    fclose(file);
    return nonEmpty;
}

std::vector<std::string> split(const std::string& str, char ch)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from <= str.size()) {
        size_t at = str.find(ch, from);
        if (at == std::string::npos) {
            at = str.size();
        }
        // Two separators in a row, or one at either end, give no piece: "a  b " cut at blanks
        // gives "a" and "b".
        if (at > from) {
            pieces.push_back(str.substr(from, at - from));
        }
        // After the last piece `at` equals the size, so `from` passes it and the loop ends.
        from = at + 1;
    }
    return pieces;
}
