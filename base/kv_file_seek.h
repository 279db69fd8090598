// The target of an fseek within content of a known size, shared by the
// in-memory files: origin 0 from the start, 1 from the position, 2 from the
// end, as stdio counts.
#pragma once

#include <cstddef>
#include <cstdio>

// False for an unknown origin or a target before the start or beyond the end.
inline bool SeekTargetInContent(long offset, int origin, size_t pos, size_t size, size_t& target)
{
    long long base;
    switch (origin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = static_cast<long long>(pos);
            break;
        case SEEK_END:
            base = static_cast<long long>(size);
            break;
        default:
            return false;
    }
    const long long wanted = base + offset;
    if (wanted < 0 || wanted > static_cast<long long>(size)) {
        return false;
    }
    target = static_cast<size_t>(wanted);
    return true;
}
