/*
 * Keeps one copied picture and the name of its surface for a drawing thread, every access under
 * the same lock.
 */
#include "platform/speaker/frame_cache.h"

#include <cstring>

#include "platform/frame.h"

StFrameCache xFrameCacheCamera;

void StFrameCache::SetName(const std::string& name)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_name = name;
}

std::string StFrameCache::Name() const
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    return m_name;
}

void StFrameCache::SetFrame(int width, int height, const uint8_t* bytes)
{
    const size_t size = PackedI420Size(width, height);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_width = width;
    m_height = height;
    m_bytes.resize(size);
    std::memcpy(m_bytes.data(), bytes, size);
    m_empty = false;
}

void StFrameCache::GetFrame(const Draw& draw) const
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    if (!draw || m_empty || m_bytes.empty()) {
        return;
    }
    // The pointer is good only during the call, since a later SetFrame may reallocate the buffer;
    // `draw` may call Name() because the mutex is recursive.
    draw(m_width, m_height, m_bytes.data());
}
