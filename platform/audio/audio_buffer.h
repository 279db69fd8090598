// A byte buffer that grows to the largest size asked of it and is zeroed
// on every Init.
#pragma once

#include <cstdint>
#include <vector>

class StAudioBuffer
{
public:
    StAudioBuffer() = default;
    StAudioBuffer(const StAudioBuffer&) = delete;
    StAudioBuffer& operator=(const StAudioBuffer&) = delete;

    void Init(int size);

    int Capacity() const { return static_cast<int>(m_data.size()); }
    uint8_t* Data() { return m_data.data(); }

private:
    std::vector<uint8_t> m_data;
};
