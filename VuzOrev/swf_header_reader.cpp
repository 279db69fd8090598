#include "VuzOrev/swf_header_reader.h"

#include <algorithm>
#include <climits>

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

void swf_header_reader::read_frame_header()
{
    m_frame_size.read(m_stream.get());
    m_frame_rate = m_stream->read_u16() / 256.0f;
    m_frame_count = m_stream->read_u16();
}

void swf_header_reader::close_body()
{
    m_stream.reset();
    m_inflater.reset();
}
