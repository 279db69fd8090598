/*
 * Moves a whole file between disk and a string in one call. ReadWholeFile turns away whatever is
 * not a regular file, sizes the string from the end position and fills it with one read.
 * WriteWholeFile uses C stdio directly and counts the close as part of the write.
 */
#include "base/whole_file.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "base/smart_pointer.h"

int ReadWholeFile(const std::string& path, std::string& content)
{
    // A folder opens for reading too, and reports a length of its own.
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return RV_ERROR_FILE_OPEN;
    }
    CSmartPointer<IKVFile> pFile(CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_SIMPLE));
    RV_ASSERT_RETURN(pFile.Get(), RV_ERROR_NULL_POINTER);
    if (RV_FAILED(pFile->fopen(path, "rb"))) {
        return RV_ERROR_FILE_OPEN;
    }
    pFile->fseek(0, SEEK_END);
    const off_t length = pFile->ftell();
    pFile->fseek(0, SEEK_SET);
    // An empty string skips the read below, so the address of its first character is taken only
    // when there is one.
    content.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    const size_t nRead = content.empty() ? 0 : pFile->fread(reinterpret_cast<BYTE*>(&content[0]), content.size());
    pFile->fclose();
    if (nRead != content.size()) {
        RV_LOG_WARN("read file wrong, nRead=" << nRead << ", dwfileLength=" << content.size() << ", file=" << path);
        // Without this the caller would be left with a buffer whose tail is still zero filler.
        content.clear();
        return RV_ERROR_INVALID_STATE;
    }
    return RV_OK;
}

bool WriteWholeFile(const std::string& path, const std::string& data, const char* what)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        RV_LOG_ERROR("open " << what << " file fail,filename=" << path);
        return false;
    }
    const size_t written = std::fwrite(data.data(), 1, data.size(), file);
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    if (written != data.size() || !closed) {
        RV_LOG_ERROR("write " << what << " file fail,filename=" << path);
        return false;
    }
    return true;
}
