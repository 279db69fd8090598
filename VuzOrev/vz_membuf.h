// A block of bytes with a read/write cursor, the back end of a memory
// vz_file. Growable buffers own their bytes (C allocator) and grow by exactly
// what a write needs; read-only buffers wrap the caller's bytes and never
// grow or free them. Invariant: 0 <= m_position <= m_size.
#pragma once

#include <cstdint>

class vz_membuf
{
public:
    vz_membuf() = default;
    vz_membuf(int size, void* data);
    virtual ~vz_membuf();

    vz_membuf(const vz_membuf&) = delete;
    vz_membuf& operator=(const vz_membuf&) = delete;

    // Reallocates to exactly new_size bytes; false (nothing changed) for a
    // read-only buffer or when memory runs out.
    bool resize(int new_size);
    bool is_valid() const { return m_position >= 0 && m_position <= m_size; }
    uint8_t* get_cursor() { return m_data + m_position; }

    int m_size = 0;
    uint8_t* m_data = nullptr;
    int m_position = 0;
    bool m_read_only = false;
};
