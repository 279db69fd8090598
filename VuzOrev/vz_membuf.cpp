/*
 * Resizes and frees the bytes of a growable buffer, and leaves wrapped ones alone.
 */
#include "VuzOrev/vz_membuf.h"

#include <cstdlib>

vz_membuf::vz_membuf(int size, void* data)
    : m_size(size), m_data(static_cast<uint8_t*>(data)), m_read_only(true)
{
}

vz_membuf::~vz_membuf()
{
    if (!m_read_only)
        free(m_data);
}

bool vz_membuf::resize(int new_size)
{
    if (m_read_only || new_size < 0)
        return false;
    void* grown = realloc(m_data, static_cast<size_t>(new_size));
    // A failed realloc keeps the old block, so m_data is replaced only after this test.
    if (grown == nullptr && new_size > 0)
        return false;
    m_data = static_cast<uint8_t*>(grown);
    m_size = new_size;
    if (m_position > new_size)
        m_position = new_size;
    return true;
}
