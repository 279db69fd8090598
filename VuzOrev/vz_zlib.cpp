/*
 * Connects a zlib_inflater to vz_file through callbacks that receive it as an untyped handle.
 * zlib_make_inflater creates the inflater along with the stream, and the close callback deletes
 * it, so no other callback may run after that.
 */
#include "VuzOrev/vz_zlib.h"

#include <cassert>

#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/zlib_inflater.h"

namespace {

zlib_inflater* inflater_of(void* handle)
{
    assert(handle != nullptr);
    return static_cast<zlib_inflater*>(handle);
}

int inflate_read(void* dst, int bytes, void* handle)
{
    return inflater_of(handle)->inflate_from_stream(dst, bytes);
}

int inflate_write(const void*, int, void*)
{
    // With asserts compiled out, a write reports 0 bytes written.
    assert(!"an inflating stream is read-only");
    return 0;
}

int inflate_seek(int pos, void* handle)
{
    return inflater_of(handle)->seek(pos);
}

int inflate_seek_to_end(void* handle)
{
    return inflater_of(handle)->seek_to_end();
}

int inflate_tell(void* handle)
{
    return inflater_of(handle)->tell();
}

bool inflate_get_eof(void* handle)
{
    return inflater_of(handle)->at_end();
}

int inflate_close(void* handle)
{
    zlib_inflater* inflater = inflater_of(handle);
    // The result is kept because the inflater is gone by the time the error code is chosen.
    const bool ended = inflater->close();
    delete inflater;
    return ended ? vz_file::VZ_FILE_NO_ERROR : vz_file::VZ_FILE_CLOSE_ERROR;
}

}  // namespace

vz_file* zlib_make_inflater(vz_file* in)
{
    assert(in != nullptr);
    return new vz_file(new zlib_inflater(in), inflate_read, inflate_write, inflate_seek, inflate_seek_to_end,
                       inflate_tell, inflate_get_eof, inflate_close);
}

int64_t inflate_turns(int64_t bytes_read, int64_t bytes_delivered)
{
    // Both counts are weighted separately, so input that yields little output still costs turns.
    return bytes_read * k_read_compressed_byte_turns + bytes_delivered * k_read_inflated_byte_turns;
}
