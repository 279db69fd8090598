/*
 * Fills a buffer from getrandom and, where that fails, from /dev/urandom. Both loops go on until
 * the whole length is there, since either source may give fewer bytes than asked for.
 */
#include "base/system_random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "base/log_wrapper.h"

namespace {

// Kernels without getrandom (or a seccomp filter refusing it) still have the
// device.
BOOL ReadUrandom(unsigned char* out, size_t length)
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return FALSE;
    }
    size_t done = 0;
    while (done < length) {
        const ssize_t got = read(fd, out + done, length - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // 0 is end of file: without this stop the loop would never end.
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == length ? TRUE : FALSE;
}

}  // namespace

BOOL SystemRandomBytes(void* out, size_t length)
{
    unsigned char* bytes = static_cast<unsigned char*>(out);
    size_t done = 0;
    while (done < length) {
        const ssize_t got = getrandom(bytes + done, length - done, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    // The fallback fills the buffer again from its first byte, whatever getrandom had already
    // written. A length of 0 succeeds without asking either source.
    if (done == length || ReadUrandom(bytes, length)) {
        return TRUE;
    }
    RV_LOG_ERROR("SystemRandomBytes, no random source, errno=" << errno);
    return FALSE;
}
