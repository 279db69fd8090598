/*
 * Gives one byte-stream interface over stdio files, memory buffers or a caller's own back end.
 * Each constructor ends in the one that stores an opaque handle with a table of function pointers,
 * and reads, writes, positioning and the end test call straight through that table without a null
 * check. Integers, strings and copies are built on the byte operations, so they work alike over
 * every back end. The stored error status changes only when opening a path fails; seek failures
 * come back as return values.
 */
#include "VuzOrev/vz_file.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstring>

#include "VuzOrev/vz_membuf.h"

namespace {

// stdio back end; the handle is the FILE.

int std_read_func(void* dst, int bytes, void* handle)
{
    if (bytes <= 0)
        return 0;
    return static_cast<int>(fread(dst, 1, static_cast<size_t>(bytes), static_cast<FILE*>(handle)));
}

int std_write_func(const void* src, int bytes, void* handle)
{
    if (bytes <= 0)
        return 0;
    return static_cast<int>(fwrite(src, 1, static_cast<size_t>(bytes), static_cast<FILE*>(handle)));
}

int std_seek_func(int pos, void* handle)
{
    FILE* fp = static_cast<FILE*>(handle);
    // Clears the error flag as well as end-of-file, even if the seek then fails; fseek alone
    // clears only end-of-file, and only on success.
    clearerr(fp);
    return fseek(fp, pos, SEEK_SET) == -1 ? vz_file::VZ_FILE_SEEK_ERROR : vz_file::VZ_FILE_NO_ERROR;
}

int std_seek_to_end_func(void* handle)
{
    return fseek(static_cast<FILE*>(handle), 0, SEEK_END) == -1 ? vz_file::VZ_FILE_SEEK_ERROR
                                                                 : vz_file::VZ_FILE_NO_ERROR;
}

int std_tell_func(void* handle)
{
    return static_cast<int>(ftell(static_cast<FILE*>(handle)));
}

bool std_get_eof_func(void* handle)
{
    return feof(static_cast<FILE*>(handle)) != 0;
}

int std_close_func(void* handle)
{
    return fclose(static_cast<FILE*>(handle)) == -1 ? vz_file::VZ_FILE_CLOSE_ERROR : vz_file::VZ_FILE_NO_ERROR;
}

// Memory back end; the handle is the vz_membuf.

vz_membuf* membuf_of(void* handle)
{
    vz_membuf* buf = static_cast<vz_membuf*>(handle);
    assert(buf != nullptr && buf->is_valid());
    return buf;
}

int mem_read_func(void* dst, int bytes, void* handle)
{
    vz_membuf* buf = membuf_of(handle);
    // Cuts the request to what is left: with size 10 and position 8, a read of 5 delivers 2. At
    // the end, or for a negative request, the count is not positive and nothing is copied.
    const int count = std::min(bytes, buf->m_size - buf->m_position);
    if (count <= 0)
        return 0;
    memcpy(dst, buf->get_cursor(), static_cast<size_t>(count));
    buf->m_position += count;
    return count;
}

int mem_write_func(const void* src, int bytes, void* handle)
{
    vz_membuf* buf = membuf_of(handle);
    if (bytes <= 0)
        return 0;
    // Grows the buffer only for the part that does not fit: at position 8 of 10, writing 5 bytes
    // asks for size 13, while writing 2 overwrites in place. If the resize is refused, nothing is
    // written and the position stays.
    if (bytes > buf->m_size - buf->m_position && !buf->resize(buf->m_position + bytes))
        return 0;
    memcpy(buf->get_cursor(), src, static_cast<size_t>(bytes));
    buf->m_position += bytes;
    return bytes;
}

int mem_seek_func(int pos, void* handle)
{
    vz_membuf* buf = membuf_of(handle);
    // An out-of-range target still moves the position, to the nearest end, besides returning the
    // error. Seeking exactly to the size is allowed.
    if (pos < 0) {
        buf->m_position = 0;
        return vz_file::VZ_FILE_SEEK_ERROR;
    }
    if (pos > buf->m_size) {
        buf->m_position = buf->m_size;
        return vz_file::VZ_FILE_SEEK_ERROR;
    }
    buf->m_position = pos;
    return vz_file::VZ_FILE_NO_ERROR;
}

int mem_seek_to_end_func(void* handle)
{
    vz_membuf* buf = membuf_of(handle);
    buf->m_position = buf->m_size;
    return vz_file::VZ_FILE_NO_ERROR;
}

int mem_tell_func(void* handle)
{
    return membuf_of(handle)->m_position;
}

bool mem_get_eof_func(void* handle)
{
    vz_membuf* buf = membuf_of(handle);
    // True as soon as the last byte has been consumed, whereas stdio needs a read that runs past
    // the end first.
    return buf->m_position >= buf->m_size;
}

int mem_close_func(void* handle)
{
    delete membuf_of(handle);
    return vz_file::VZ_FILE_NO_ERROR;
}

}  // namespace

vz_file::vz_file(void* handle, read_func read, write_func write, seek_func seek, seek_to_end_func seek_to_end,
                 tell_func tell, get_eof_func get_eof, close_func close)
    : m_data(handle),
      m_read(read),
      m_write(write),
      m_seek(seek),
      m_seek_to_end(seek_to_end),
      m_tell(tell),
      m_get_eof(get_eof),
      m_close(close)
{
}

vz_file::vz_file(FILE* fp, bool autoclose)
    : vz_file(fp, std_read_func, std_write_func, std_seek_func, std_seek_to_end_func, std_tell_func,
              std_get_eof_func, autoclose ? std_close_func : nullptr)
{
}

vz_file::vz_file(const char* path, const char* mode) : vz_file(fopen(path, mode), true)
{
    if (m_data != nullptr)
        return;
    // The delegated constructor has already installed the stdio close function, and fclose must
    // not be given a null FILE. Dropping it first lets close() just empty the table.
    m_close = nullptr;  // no FILE to close
    close();
    m_error = VZ_FILE_OPEN_ERROR;
}

vz_file::vz_file(memory_buffer_enum)
    : vz_file(new vz_membuf(), mem_read_func, mem_write_func, mem_seek_func, mem_seek_to_end_func, mem_tell_func,
              mem_get_eof_func, mem_close_func)
{
}

vz_file::vz_file(memory_buffer_enum, int size, void* data)
    : vz_file(new vz_membuf(std::max(size, 0), data), mem_read_func, mem_write_func, mem_seek_func,
              mem_seek_to_end_func, mem_tell_func, mem_get_eof_func, mem_close_func)
{
}

vz_file::~vz_file()
{
    close();
}

int vz_file::read_bytes(void* dst, int bytes)
{
    return m_read(dst, bytes, m_data);
}

int vz_file::write_bytes(const void* src, int bytes)
{
    return m_write(src, bytes, m_data);
}

uint32_t vz_file::read_le(int size)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    read_bytes(bytes, size);
    // The first byte is the lowest: 0x34 then 0x12 gives 0x1234. The top byte is widened to
    // unsigned before its shift, since 0x80 and above would not fit a signed int.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint8_t vz_file::read8()
{
    return static_cast<uint8_t>(read_le(1));
}

uint16_t vz_file::read16()
{
    return static_cast<uint16_t>(read_le(2));
}

uint32_t vz_file::read32()
{
    return read_le(4);
}

void vz_file::write8(uint8_t value)
{
    write_bytes(&value, 1);
}

int vz_file::get_position()
{
    return m_tell(m_data);
}

int vz_file::set_position(int pos)
{
    return m_seek(pos, m_data);
}

int vz_file::go_to_end()
{
    return m_seek_to_end(m_data);
}

bool vz_file::get_eof()
{
    return m_get_eof(m_data);
}

int vz_file::read_string(char* dst, int max)
{
    assert(max >= 1);
    // At the end of the stream read8 gives 0, so a string cut short there ends normally. With max
    // 4 and "abcd" in the stream, all four bytes are consumed, dst holds "abc" and the result is
    // -1.
    for (int i = 0; i < max; ++i) {
        dst[i] = static_cast<char>(read8());
        if (dst[i] == 0)
            return i;
    }
    dst[max - 1] = 0;
    return -1;
}

void vz_file::write_string(const char* text)
{
    for (; *text != 0; ++text)
        write8(static_cast<uint8_t>(*text));
}

int vz_file::printf(const char* format, ...)
{
    char buffer[1000];
    va_list args;
    va_start(args, format);
    // Text longer than 999 characters is cut to fit the buffer with its terminator, and strlen
    // then measures what was really stored.
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return write_bytes(buffer, static_cast<int>(strlen(buffer)));
}

void vz_file::copy_from(vz_file* src)
{
    // A stdio source only reports its end after a read came back short, so
    // that read must not be copied.
    uint8_t byte = 0;
    while (!src->get_eof() && src->get_error() == VZ_FILE_NO_ERROR && src->read_bytes(&byte, 1) == 1)
        write8(byte);
}

int vz_file::copy_bytes(vz_file* src, int bytes)
{
    uint8_t buffer[4096];
    int remaining = bytes;
    while (remaining > 0) {
        const int chunk = std::min(remaining, static_cast<int>(sizeof(buffer)));
        const int got = src->read_bytes(buffer, chunk);
        const int written = write_bytes(buffer, got);
        remaining -= written;
        // A short read or a short write both end the copy here. Asked for 10000 bytes from a
        // source holding 5000, it writes 4096, then 904, and returns 5000.
        if (written < chunk)
            return bytes - remaining;
    }
    return bytes;
}

void vz_file::close()
{
    // The pointer is null for a FILE the caller keeps, after a failed open and after an earlier
    // close, so the destructor can call this again without closing the handle twice.
    if (m_close != nullptr)
        m_close(m_data);
    m_data = nullptr;
    m_read = nullptr;
    m_write = nullptr;
    m_seek = nullptr;
    m_seek_to_end = nullptr;
    m_tell = nullptr;
    m_get_eof = nullptr;
    m_close = nullptr;
}
