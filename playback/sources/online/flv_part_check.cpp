#include "playback/sources/online/flv_part_check.h"

#include <sys/stat.h>

#include "playback/cache/file_kind.h"

namespace {

// The header and the previous-tag size after it.
constexpr off_t kHeaderLen = 13;

}  // namespace

bool CouldBeFlvPart(const std::string& path, DWORD dwLastPos)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kHeaderLen &&
           st.st_size > static_cast<off_t>(dwLastPos) && FileCouldBe(FileKind::kFlv, path);
}
