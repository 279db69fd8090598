// The speaker's preview picture on its way to the JS thread: a copy of the
// last upright I420 picture and the surface to draw it on. Shared by every
// speaker; guarded by its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/mutex_wrapper.h"

class StFrameCache
{
public:
    using Draw = std::function<void(int width, int height, const uint8_t* bytes)>;

    StFrameCache() = default;
    StFrameCache(const StFrameCache&) = delete;
    StFrameCache& operator=(const StFrameCache&) = delete;

    void SetName(const std::string& name);
    std::string Name() const;
    // Copies the picture's PackedI420Size bytes.
    void SetFrame(int width, int height, const uint8_t* bytes);
    // Runs `draw` on the picture under the lock; nothing before the first one.
    void GetFrame(const Draw& draw) const;

private:
    mutable CRecursiveMutexWrapper m_mutex;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint8_t> m_bytes;
    bool m_empty = true;
    std::string m_name;
};

// The one preview cache of the process.
extern StFrameCache xFrameCacheCamera;
