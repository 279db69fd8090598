/*
 * Translates an fopen mode into open() flags, so that O_NOFOLLOW can be added, then wraps the
 * descriptor in a stream.
 */
#include "base/no_follow_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

FILE* FopenNoFollow(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    const bool update = strchr(mode, '+') != nullptr;
    // O_NOFOLLOW checks only the last path component; symlinked folders on the way are still
    // followed.
    int flags = O_NOFOLLOW | O_CLOEXEC | (update ? O_RDWR : 0);
    switch (mode[0]) {
        case 'r':
            flags |= update ? 0 : O_RDONLY;
            break;
        case 'w':
            flags |= O_CREAT | O_TRUNC | (update ? 0 : O_WRONLY);
            break;
        case 'a':
            flags |= O_CREAT | O_APPEND | (update ? 0 : O_WRONLY);
            break;
        default:
            return nullptr;
    }
    const int fd = open(path, flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) {
        // A failed fdopen leaves the descriptor with us, so it must be closed here.
        close(fd);
    }
    return file;
}
