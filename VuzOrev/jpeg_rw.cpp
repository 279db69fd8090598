/*
 * Connects libjpeg's callback structs to a vz_file, the work meter and the engine log. The library
 * holds a pointer to the m_pub part of each struct, and the callbacks cast it back to reach the
 * buffer and stream behind it. A decoder calls fill_input_buffer and skip_input_data when it runs
 * dry and limit_decoding as it advances; an encoder calls empty_output_buffer on a full buffer and
 * term_destination at the end. Failures found here go through fail to error_exit, so m_jump must
 * be set with setjmp before the library runs.
 */
#include "VuzOrev/jpeg_rw.h"

#include <jerror.h>

#include <cstring>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_log.h"

namespace {

jpeg_rw_source* source_of(j_decompress_ptr cinfo)
{
    // m_pub is the first member, so the manager starts where its fields do.
    return reinterpret_cast<jpeg_rw_source*>(cinfo->src);
}

jpeg_rw_dest* dest_of(j_compress_ptr cinfo)
{
    return reinterpret_cast<jpeg_rw_dest*>(cinfo->dest);
}

void fail(j_common_ptr cinfo, const char* message, int code)
{
    log_msg("error: %s\n", message);
    cinfo->err->msg_code = code;
    // Does not return once jpeg_setup_error_jump has installed jpeg_error_exit, which is why the
    // callers have no return after fail.
    cinfo->err->error_exit(cinfo);
}

void output_message(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    log_msg("jpeg: %s\n", text);
}

void init_source(j_decompress_ptr cinfo)
{
    // The buffer itself is untouched, so bytes read ahead for one image serve the next unless
    // discard_partial_buffer is called.
    source_of(cinfo)->m_start_of_file = true;
}

boolean fill_input_buffer(j_decompress_ptr cinfo)
{
    jpeg_rw_source* src = source_of(cinfo);
    // Markers may skip through all of the data: reading past the
    // operation's work ends it as truncated data.
    int count = 0;
    if (current_work().charge(src->m_buffer_turns))
        count = src->m_in->read_bytes(src->m_buffer, sizeof(src->m_buffer));
    if (count <= 0) {
        if (src->m_start_of_file)
            fail(reinterpret_cast<j_common_ptr>(cinfo), "empty jpeg source stream.", JERR_INPUT_EMPTY);
        // Truncated data: a made-up end of image lets the library finish.
        src->m_buffer[0] = 0xFF;
        src->m_buffer[1] = JPEG_EOI;
        count = 2;
    }
    // Some SWF writers put an end-of-image before the start-of-image.
    if (src->m_start_of_file && count > 3 && src->m_buffer[0] == 0xFF && src->m_buffer[1] == JPEG_EOI &&
        src->m_buffer[2] == 0xFF && src->m_buffer[3] == 0xD8) {
        // FF D9 FF D8 becomes FF D8 FF D9, because libjpeg rejects a stream that does not open
        // with a start of image.
        src->m_buffer[1] = 0xD8;
        src->m_buffer[3] = JPEG_EOI;
    }
    src->m_pub.next_input_byte = src->m_buffer;
    src->m_pub.bytes_in_buffer = static_cast<size_t>(count);
    src->m_start_of_file = false;
    // FALSE would tell libjpeg to suspend; this source supplies at least two bytes instead.
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_rw_source* src = source_of(cinfo);
    // Skipping 5000 bytes with 1000 buffered leaves 4000; a full refill of 4096 then ends the loop
    // with 96 bytes to spare. Past the end of the data each refill still yields 2 bytes, so the
    // loop ends.
    while (count > static_cast<long>(src->m_pub.bytes_in_buffer)) {
        count -= static_cast<long>(src->m_pub.bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    src->m_pub.next_input_byte += count;
    src->m_pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void term_source(j_decompress_ptr)
{
}

// libjpeg calls its progress monitor for every row of blocks a scan reads
// and every row it puts out: each is charged as wide as the image.
void limit_decoding(j_common_ptr cinfo)
{
    const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    const auto* limit = reinterpret_cast<const jpeg_scan_limit*>(cinfo->progress);
    if (decompress->input_scan_number > limit->m_max_scans)
        fail(cinfo, "jpeg data past its scan limit.", JERR_BAD_SCAN_SCRIPT);
    if (!current_work().charge(limit->m_column_turns * int64_t(decompress->image_width)))
        fail(cinfo, "jpeg decoding past the work of its operation.", JERR_BAD_SCAN_SCRIPT);
}

void init_destination(j_compress_ptr cinfo)
{
    jpeg_rw_dest* dest = dest_of(cinfo);
    dest->m_pub.next_output_byte = dest->m_buffer;
    dest->m_pub.free_in_buffer = sizeof(dest->m_buffer);
}

boolean empty_output_buffer(j_compress_ptr cinfo)
{
    jpeg_rw_dest* dest = dest_of(cinfo);
    // libjpeg expects the whole buffer to be written here, whatever free_in_buffer says.
    const int size = static_cast<int>(sizeof(dest->m_buffer));
    if (dest->m_out->write_bytes(dest->m_buffer, size) != size)
        fail(reinterpret_cast<j_common_ptr>(cinfo), "rw_dest couldn't write data.", JERR_FILE_WRITE);
    init_destination(cinfo);
    return TRUE;
}

void term_destination(j_compress_ptr cinfo)
{
    jpeg_rw_dest* dest = dest_of(cinfo);
    // With 4000 of the 4096 bytes free, the last 96 are written.
    const int used = static_cast<int>(sizeof(dest->m_buffer) - dest->m_pub.free_in_buffer);
    if (used > 0 && dest->m_out->write_bytes(dest->m_buffer, used) != used)
        fail(reinterpret_cast<j_common_ptr>(cinfo), "rw_dest::term_destination couldn't write data.",
             JERR_FILE_WRITE);
    init_destination(cinfo);
}

}  // namespace

jpeg_error_mgr* jpeg_setup_error_jump(jpeg_error_jump* err)
{
    // Fills in the defaults, so the two overrides must come after it.
    jpeg_error_mgr* pub = jpeg_std_error(&err->m_pub);
    pub->error_exit = jpeg_error_exit;
    pub->output_message = output_message;
    return pub;
}

void jpeg_error_exit(j_common_ptr cinfo)
{
    cinfo->err->output_message(cinfo);
    // The cast relies on m_pub being the first member. The setjmp call returns 1, and no
    // destructors run for the frames jumped over.
    longjmp(reinterpret_cast<jpeg_error_jump*>(cinfo->err)->m_jump, 1);
}

jpeg_rw_source::jpeg_rw_source(vz_file* in)
    : m_in(in), m_buffer_turns(int64_t(sizeof(m_buffer)) / k_read_jpeg_source_bytes_per_turn)
{
    // Zero bytes_in_buffer makes the library's first read call fill_input_buffer.
    memset(&m_pub, 0, sizeof(m_pub));
    m_pub.init_source = init_source;
    m_pub.fill_input_buffer = fill_input_buffer;
    m_pub.skip_input_data = skip_input_data;
    m_pub.resync_to_restart = jpeg_resync_to_restart;
    m_pub.term_source = term_source;
}

void jpeg_rw_source::discard_partial_buffer()
{
    m_pub.bytes_in_buffer = 0;
    m_pub.next_input_byte = nullptr;
}

jpeg_rw_dest::jpeg_rw_dest(vz_file* out) : m_out(out)
{
    memset(&m_pub, 0, sizeof(m_pub));
    m_pub.init_destination = init_destination;
    m_pub.empty_output_buffer = empty_output_buffer;
    m_pub.term_destination = term_destination;
}

void jpeg_setup_scan_limit(jpeg_decompress_struct* cinfo, jpeg_scan_limit* limit, int max_scans)
{
    memset(&limit->m_pub, 0, sizeof(limit->m_pub));
    limit->m_pub.progress_monitor = limit_decoding;
    limit->m_max_scans = max_scans;
    limit->m_column_turns = k_read_jpeg_column_turns;
    // The record keeps this pointer, so limit must outlive the decoding.
    cinfo->progress = &limit->m_pub;
}

jpeg_rw_source* jpeg_setup_rw_source(jpeg_decompress_struct* cinfo, vz_file* in)
{
    jpeg_rw_source* src = new jpeg_rw_source(in);
    cinfo->src = &src->m_pub;
    return src;
}

jpeg_rw_dest* jpeg_setup_rw_dest(jpeg_compress_struct* cinfo, vz_file* out)
{
    jpeg_rw_dest* dest = new jpeg_rw_dest(out);
    cinfo->dest = &dest->m_pub;
    return dest;
}
