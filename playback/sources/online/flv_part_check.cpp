#include "playback/sources/online/flv_part_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

const char kSignature[] = "FLV";
// The header and the previous-tag size after it.
constexpr off_t kHeaderLen = 13;

}  // namespace

bool CouldBeFlvPart(const std::string& path, DWORD dwLastPos)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    char head[sizeof(kSignature) - 1];
    const bool could = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kHeaderLen &&
                       st.st_size > static_cast<off_t>(dwLastPos) &&
                       read(fd, head, sizeof(head)) == static_cast<ssize_t>(sizeof(head)) &&
                       memcmp(head, kSignature, sizeof(head)) == 0;
    close(fd);
    return could;
}
