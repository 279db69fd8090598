#include "base/zip_archive.h"

#include <vector>

#include "base/child_process.h"
#include "base/types.h"

namespace {

int Run(const std::vector<std::string>& args)
{
    return RunChildProcess(args) == 0 ? RV_OK : RV_ERROR_FAILURE;
}

}  // namespace

int CompressFile(const std::string& source, const std::string& archive, const std::string& password)
{
    if (password.empty()) {
        return Run({"zip", archive, source});
    }
    return Run({"zip", "-P", password, archive, source});
}

int DecompressFile(const std::string& archive, const std::string& second, const std::string& password)
{
    if (password.empty()) {
        if (second.empty()) {
            return RV_OK;
        }
        return Run({"unzip", "-q", "-u", archive});
    }
    return Run({"unzip", "-q", "-u", "-P", password, archive});
}

int CompressPath2File(const std::string& /*folder*/, const std::string& /*archive*/, const std::string& /*password*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int DecompressFile2Path(const std::string& /*archive*/, const std::string& /*folder*/, const std::string& /*password*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int DecompressOneFile(const std::string& /*archive*/, const std::string& /*member*/, const std::string& /*password*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}
