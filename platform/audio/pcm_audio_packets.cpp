/*
 * Moves packets between a queue and a free list. AddPcmData fills a free or new packet and appends
 * it; GetPcmData drains from the front and returns each emptied packet for reuse.
 */
#include "platform/audio/pcm_audio_packets.h"

#include <algorithm>
#include <cstring>

void OnePacket::Add(const uint8_t* bytes, int length)
{
    Resize(length);
    if (length > 0) {
        std::memcpy(m_data.data(), bytes, static_cast<size_t>(length));
    }
    m_read = 0;
    // A reused buffer may be larger than this piece, so m_length, not the vector's size, bounds
    // what is read.
    m_length = length;
}

void OnePacket::Resize(int length)
{
    if (static_cast<int>(m_data.size()) < length) {
        m_data.resize(static_cast<size_t>(length));
    }
}

int OnePacket::Get(uint8_t* dst, int length)
{
    const int count = std::min(length, Size());
    if (count <= 0) {
        return 0;
    }
    std::memcpy(dst, m_data.data() + m_read, static_cast<size_t>(count));
    m_read += count;
    return count;
}


StPcmAudioPackats::Packet StPcmAudioPackats::GetEmptyPacket()
{
    if (m_free.empty()) {
        return std::make_unique<OnePacket>();
    }
    Packet packet = std::move(m_free.front());
    m_free.pop_front();
    return packet;
}

void StPcmAudioPackats::AddPcmData(const uint8_t* bytes, int length)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    Packet packet = GetEmptyPacket();
    packet->Add(bytes, length);
    m_queue.push_back(std::move(packet));
}

bool StPcmAudioPackats::GetPcmData(uint8_t* dst, int length)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    int position = 0;
    while (position < length && !m_queue.empty()) {
        // With packets of 300 and 500 bytes, a request for 400 takes 300 from the first and 100
        // from the second, leaving 400. Bytes of `dst` past the end of the queue stay untouched.
        position += m_queue.front()->Get(dst + position, length - position);
        if (m_queue.front()->Size() == 0) {
            // Splicing relinks the list node itself, so neither the packet nor its node is
            // allocated or freed.
            m_free.splice(m_free.end(), m_queue, m_queue.begin());
        }
    }
    return true;
}

int StPcmAudioPackats::PacketCount() const
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    return static_cast<int>(m_queue.size());
}

int StPcmAudioPackats::DataSize() const
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    int size = 0;
    for (const Packet& packet : m_queue) {
        size += packet->Size();
    }
    return size;
}

void StPcmAudioPackats::Reset()
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_free.splice(m_free.end(), m_queue);
}
