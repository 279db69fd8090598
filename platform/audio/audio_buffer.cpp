/*
 * Growth may move the storage, so a Data() pointer lasts only until Init.
 */
#include "platform/audio/audio_buffer.h"

#include <algorithm>

void StAudioBuffer::Init(int size)
{
    if (Capacity() < size) {
        m_data.assign(static_cast<size_t>(size), 0);
        return;
    }
    std::fill(m_data.begin(), m_data.end(), 0);
}
