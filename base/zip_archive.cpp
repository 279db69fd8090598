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
    if (password.empty() && second.empty()) {
        return RV_OK;
    }
    std::vector<std::string> options;
    if (!password.empty()) {
        options = {"-P", password};
    }
    // Tested whole first: unzip writes a member before it finds its CRC
    // wrong, as a damaged archive or a wrong password that passes the
    // one-byte check of the traditional encryption (one in 256) gives.
    std::vector<std::string> test = {"unzip", "-qq", "-t"};
    test.insert(test.end(), options.begin(), options.end());
    test.push_back(archive);
    if (Run(test) != RV_OK) {
        return RV_ERROR_FAILURE;
    }
    std::vector<std::string> unpack = {"unzip", "-q", "-u"};
    unpack.insert(unpack.end(), options.begin(), options.end());
    unpack.push_back(archive);
    return Run(unpack);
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
