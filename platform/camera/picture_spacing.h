// Lets camera pictures through at most one every 30 ms of the caller's
// millisecond clock; the first picture only starts the clock. The camera
// keeps one for the whole process, fed by its image receiver's thread.
#pragma once

#include <atomic>
#include <cstdint>

class CxPictureSpacing
{
public:
    static constexpr int64_t kSpacingMs = 30;

    // True when the picture arriving at `now` goes through. The difference
    // from the last accepted time is taken as unsigned: a clock that went
    // back lets the picture through.
    bool Accept(int64_t now);

private:
    std::atomic<bool> m_started{false};
    std::atomic<int64_t> m_lastAccepted{0};
};
