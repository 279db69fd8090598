/*
 * Keeps a queue of block sizes and works out from the clock how much has played since the last
 * look. No thread or timer runs: pushing and both queue queries first call Drain, which expects
 * its caller to hold the mutex. The pushed total stands apart and never shrinks as blocks play.
 */
#include "tests/support/simulated_audio_device.h"

#include <algorithm>
#include <utility>

SimulatedAudioDevice::SimulatedAudioDevice(int sampleRate, int channels, Clock clock)
    : m_bytesPerSecond(int64_t{2} * sampleRate * channels), m_clock(std::move(clock))
{
}

void SimulatedAudioDevice::Push(size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Time already passed is charged to the older blocks before the new one joins them.
    Drain();
    // An empty device waits idle; playing starts with this block.
    if (m_blocks.empty()) {
        m_drainedUntil = m_clock();
        m_dueNano = 0;
    }
    if (bytes > 0)
        m_blocks.push_back(bytes);
    m_pushed += bytes;
}

int SimulatedAudioDevice::QueueLength()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Drain();
    return static_cast<int>(m_blocks.size());
}

int SimulatedAudioDevice::QueuedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Drain();
    size_t bytes = 0;
    for (size_t block : m_blocks)
        bytes += block;
    return static_cast<int>(bytes);
}

size_t SimulatedAudioDevice::PushedBytes()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pushed;
}

void SimulatedAudioDevice::Drain()
{
    if (m_blocks.empty())
        return;
    constexpr int64_t kNano = 1000000000;
    const auto now = m_clock();
    const int64_t elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_drainedUntil).count();
    m_drainedUntil = now;
    m_dueNano += elapsedNs * m_bytesPerSecond;
    while (!m_blocks.empty() && m_dueNano >= kNano) {
        // At 16000 bytes per second, 100 ns add 1.6 billion: one byte plays and 0.6 billion stays
        // due.
        const size_t played = std::min(m_blocks.front(), static_cast<size_t>(m_dueNano / kNano));
        m_blocks.front() -= played;
        m_dueNano -= static_cast<int64_t>(played) * kNano;
        if (m_blocks.front() == 0)
            m_blocks.pop_front();
    }
    if (m_blocks.empty())
        m_dueNano = 0;
}
