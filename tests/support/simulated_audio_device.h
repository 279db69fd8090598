// An audio output for the live-player tests that plays nothing but drains
// its queue at the real byte rate of its PCM format, so a player that
// paces its decoding on the queue length sees what it would see with a
// real device. The clock is injectable for tests that step time.
// Thread-safe: players push from their own threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class SimulatedAudioDevice
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // 16-bit PCM at sampleRate with `channels`; the clock starts draining
    // at the first push.
    SimulatedAudioDevice(int sampleRate, int channels, Clock clock = std::chrono::steady_clock::now);

    void Push(size_t bytes);
    // Blocks not yet played, a partly played one included.
    int QueueLength();
    int QueuedBytes();
    // Every byte ever pushed.
    size_t PushedBytes();

private:
    void Drain();

    const int64_t m_bytesPerSecond;
    const Clock m_clock;
    std::mutex m_mutex;
    std::deque<size_t> m_blocks;
    std::chrono::steady_clock::time_point m_drainedUntil;
    // Bytes due to play, in billionths of a byte (exact, no rounding drift).
    int64_t m_dueNano = 0;
    size_t m_pushed = 0;
};
