#include "VuzOrev/zlib_inflater.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_zlib.h"

zlib_inflater::zlib_inflater(vz_file* in) : m_in(in), m_initial_stream_pos(in->get_position())
{
    memset(&m_zstream, 0, sizeof(m_zstream));
    m_initialised = inflateInit(&m_zstream) == Z_OK;
    m_error = !m_initialised;
}

zlib_inflater::~zlib_inflater()
{
    if (m_initialised)
        inflateEnd(&m_zstream);
}

void zlib_inflater::reset()
{
    m_error = false;
    m_at_end = false;
    if (!m_initialised || inflateReset(&m_zstream) != Z_OK) {
        m_error = true;
        return;
    }
    m_zstream.next_in = nullptr;
    m_zstream.avail_in = 0;
    m_zstream.next_out = nullptr;
    m_zstream.avail_out = 0;
    m_in->set_position(m_initial_stream_pos);
    m_logical_stream_pos = 0;
}

void zlib_inflater::rewind_unused_bytes()
{
    if (m_zstream.avail_in == 0)
        return;
    const int rewound_pos = m_in->get_position() - static_cast<int>(m_zstream.avail_in);
    assert(rewound_pos >= m_initial_stream_pos);
    m_in->set_position(rewound_pos);
    m_zstream.avail_in = 0;
}

int zlib_inflater::inflate_from_stream(void* dst, int bytes)
{
    // After the end marker zlib has nothing more to give; reading on would
    // only pull bytes of whatever follows the compressed data. Once the
    // operation's meter stopped, the stream ends there.
    work_meter& work = current_work();
    if (m_error || m_at_end || bytes <= 0 || work.is_stopped())
        return 0;

    m_zstream.next_out = static_cast<Bytef*>(dst);
    m_zstream.avail_out = static_cast<uInt>(bytes);
    while (m_zstream.avail_out > 0) {
        int read = 0;
        if (m_zstream.avail_in == 0) {
            read = std::max(m_in->read_bytes(m_input, kBufferSize), 0);
            m_zstream.next_in = m_input;
            m_zstream.avail_in = static_cast<uInt>(read);
        }
        // Without new input zlib still decodes the bits it has taken in;
        // when it can do nothing more it says so with Z_BUF_ERROR.
        const uInt room = m_zstream.avail_out;
        const int result = inflate(&m_zstream, Z_SYNC_FLUSH);
        if (!work.charge(inflate_turns(read, room - m_zstream.avail_out)))
            break;
        if (result == Z_STREAM_END) {
            m_at_end = true;
            break;
        }
        if (result == Z_BUF_ERROR)
            break;
        if (result != Z_OK) {
            m_error = true;
            break;
        }
    }
    const int delivered = bytes - static_cast<int>(m_zstream.avail_out);
    m_logical_stream_pos += delivered;
    return delivered;
}

int zlib_inflater::skip(int bytes)
{
    uint8_t scratch[kBufferSize];
    return inflate_from_stream(scratch, std::min(bytes, kBufferSize));
}

int zlib_inflater::seek(int pos)
{
    // Going back restarts inflation, which also clears an error.
    if (pos < m_logical_stream_pos)
        reset();
    while (!m_error && m_logical_stream_pos < pos) {
        if (skip(pos - m_logical_stream_pos) == 0)
            break;
    }
    return m_logical_stream_pos;
}

int zlib_inflater::seek_to_end()
{
    while (skip(kBufferSize) > 0) {
    }
    return m_logical_stream_pos;
}

bool zlib_inflater::close()
{
    rewind_unused_bytes();
    const bool ended = inflateEnd(&m_zstream) == Z_OK;
    m_initialised = false;
    return ended;
}
