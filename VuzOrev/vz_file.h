// vz_file: every byte the engine reads or writes goes through one of these.
// It does no I/O itself: it forwards to a table of seven operations over an
// opaque handle, filled by a back end (a stdio FILE, a vz_membuf, or the zlib
// inflater of vz_zlib.h). Used by one thread at a time. Short reads are not
// errors: they deliver fewer bytes and the integer reads fill the missing
// bytes with zeros.
#pragma once

#include <cstdint>
#include <cstdio>

class vz_file
{
public:
    typedef int (*read_func)(void* dst, int bytes, void* handle);
    typedef int (*write_func)(const void* src, int bytes, void* handle);
    typedef int (*seek_func)(int pos, void* handle);
    typedef int (*seek_to_end_func)(void* handle);
    typedef int (*tell_func)(void* handle);
    typedef bool (*get_eof_func)(void* handle);
    typedef int (*close_func)(void* handle);

    enum memory_buffer_enum { memory_buffer };

    // Status values of the operations and of get_error().
    enum
    {
        VZ_FILE_NO_ERROR = 0,
        VZ_FILE_OPEN_ERROR = 1,
        VZ_FILE_SEEK_ERROR = 4,
        VZ_FILE_CLOSE_ERROR = 5,
    };

    // The caller's table; close may be null.
    vz_file(void* handle, read_func read, write_func write, seek_func seek, seek_to_end_func seek_to_end,
            tell_func tell, get_eof_func get_eof, close_func close);
    // Over an open FILE, closed with the stream only when autoclose is true.
    vz_file(FILE* fp, bool autoclose);
    // fopen(path, mode); the stream owns the FILE. When the open fails every
    // operation is absent and get_error() is VZ_FILE_OPEN_ERROR.
    vz_file(const char* path, const char* mode);
    // A new, empty, growable memory buffer owned by the stream.
    explicit vz_file(memory_buffer_enum);
    // A read-only memory buffer over the caller's size bytes, which the
    // caller keeps alive until the stream is closed.
    vz_file(memory_buffer_enum, int size, void* data);
    virtual ~vz_file();

    vz_file(const vz_file&) = delete;
    vz_file& operator=(const vz_file&) = delete;

    int read_bytes(void* dst, int bytes);
    int write_bytes(const void* src, int bytes);

    uint8_t read8();
    uint8_t read_byte() { return read8(); }
    uint16_t read16();
    uint16_t read_le16() { return read16(); }
    uint32_t read32();
    uint32_t read_le32() { return read32(); }
    void write8(uint8_t value);

    int get_position();
    int set_position(int pos);
    int go_to_end();
    bool get_eof();
    int get_error() const { return m_error; }

    // Reads up to a zero byte into dst (at most max bytes, max >= 1) and
    // returns the length; without a zero in max bytes the last stored byte
    // becomes the terminator and -1 comes back.
    int read_string(char* dst, int max);
    void write_string(const char* text);
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Copies the rest of src, byte by byte.
    void copy_from(vz_file* src);
    // Copies up to bytes from src; returns how many were written.
    int copy_bytes(vz_file* src, int bytes);

    // Closes the back end; afterwards nothing but destruction may follow.
    void close();

private:
    void* m_data = nullptr;
    read_func m_read = nullptr;
    write_func m_write = nullptr;
    seek_func m_seek = nullptr;
    seek_to_end_func m_seek_to_end = nullptr;
    tell_func m_tell = nullptr;
    get_eof_func m_get_eof = nullptr;
    close_func m_close = nullptr;
    int m_error = VZ_FILE_NO_ERROR;

    // Little-endian integer of size bytes; bytes that do not arrive read as 0.
    uint32_t read_le(int size);
};
