// The playout queue: pieces of PCM waiting to be played, read across piece
// boundaries, and a free list so that steady playback reuses its buffers.
// Every operation holds the queue's own lock. The queue owns its packets.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "base/mutex_wrapper.h"

// One queued piece of PCM and how far it has been read.
class OnePacket
{
public:
    void Add(const uint8_t* bytes, int length);
    // Keeps the buffer when it is large enough.
    void Resize(int length);
    // Bytes not yet read.
    int Size() const { return m_length - m_read; }
    // Copies up to `length` unread bytes; how many it copied.
    int Get(uint8_t* dst, int length);

private:
    std::vector<uint8_t> m_data;
    int m_read = 0;
    int m_length = 0;
};

class StPcmAudioPackats
{
public:
    StPcmAudioPackats() = default;
    StPcmAudioPackats(const StPcmAudioPackats&) = delete;
    StPcmAudioPackats& operator=(const StPcmAudioPackats&) = delete;

    void AddPcmData(const uint8_t* bytes, int length);
    // Copies up to `length` bytes from the front of the queue; emptied
    // packets go to the free list.
    bool GetPcmData(uint8_t* dst, int length);
    int PacketCount() const;
    int DataSize() const;
    // Every queued packet goes to the free list.
    void Reset();

private:
    using Packet = std::unique_ptr<OnePacket>;

    Packet GetEmptyPacket();

    CRecursiveMutexWrapper m_mutex;
    std::list<Packet> m_free;
    std::list<Packet> m_queue;
};
