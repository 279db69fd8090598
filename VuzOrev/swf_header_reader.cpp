#include "VuzOrev/swf_header_reader.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/vz_zlib.h"

swf_header_reader::swf_header_reader(vz_file* in)
{
    const int64_t start = in->get_position();
    const uint32_t header = in->read_le32();
    m_file_length = in->read_le32();
    m_version = static_cast<int>(header >> 24);
    const uint32_t signature = header & 0x00FFFFFF;
    m_compressed = signature == ('C' | ('W' << 8) | ('S' << 16));
    m_is_swf = m_compressed || signature == ('F' | ('W' << 8) | ('S' << 16));
    if (!m_is_swf)
        return;

    int64_t end = start + m_file_length;
    vz_file* body = in;
    if (m_compressed) {
        log_msg("file is compressed.\n");
        m_inflater.reset(zlib_make_inflater(in));
        body = m_inflater.get();
        end = static_cast<int64_t>(m_file_length) - 8;
    }
    m_end_position = static_cast<int>(std::clamp<int64_t>(end, 0, INT_MAX));
    m_stream.reset(new swf_stream(body));
}

swf_header_reader::~swf_header_reader()
{
    close_body();
}

bool swf_header_reader::hold_body_in_memory()
{
    if (!m_compressed)
        return true;
    assert(m_inflater->get_position() == 0);
    page_budget& budget = current_page_budget();
    // The declared length is charged first, so that a few bytes declaring
    // a large body are refused before anything is inflated; a body longer
    // than declared is charged as it comes.
    int64_t charged = m_end_position;
    m_charged = charged;
    if (!budget.take(charged))
        return false;
    m_body.reserve(static_cast<size_t>(charged));
    uint8_t block[16 << 10];
    while (m_body.size() <= INT_MAX - sizeof(block)) {
        const int got = m_inflater->read_bytes(block, sizeof(block));
        if (got <= 0)
            break;
        m_body.insert(m_body.end(), block, block + got);
        const int64_t held = static_cast<int64_t>(m_body.size());
        if (held > charged) {
            m_charged = held;
            if (!budget.take(held - charged)) {
                m_body = std::vector<uint8_t>();
                return false;
            }
        }
        charged = std::max(charged, held);
    }
    // Ending inflation gives back its read-ahead: the file stands right
    // after the compressed data, as it would after reading the body.
    m_stream.reset();
    m_inflater.reset();
    m_body_file.reset(new vz_file(vz_file::memory_buffer, static_cast<int>(m_body.size()), m_body.data()));
    m_stream.reset(new swf_stream(m_body_file.get()));
    return true;
}

void swf_header_reader::read_frame_header()
{
    m_frame_size.read(m_stream.get());
    m_frame_rate = m_stream->read_u16() / 256.0f;
    m_frame_count = m_stream->read_u16();
}

void swf_header_reader::close_body()
{
    m_stream.reset();
    m_body_file.reset();
    m_body = std::vector<uint8_t>();
    m_inflater.reset();
    // The body's bytes stay counted as made; the memory is free again.
    current_page_budget().give_back_memory(m_charged);
    m_charged = 0;
}
