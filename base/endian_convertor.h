// Byte-order convertors for CByteStreamT: a value is swapped into the
// stream's order before it is written and back after it is read, with the
// same Swap. The host is little-endian.
#pragma once

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the convertors assume a little-endian host");

// Little-endian streams keep the host's own order.
class CLittleEndianConvertor
{
public:
    static void Swap(unsigned short&) {}
    static void Swap(unsigned int&) {}
    static void Swap(long long&) {}
};

// Big-endian (network order) streams reverse every value.
class CBigEndianConvertor
{
public:
    static void Swap(unsigned short& value) { Swap2(&value, &value); }
    static void Swap(unsigned int& value) { Swap4(&value, &value); }
    static void Swap(long long& value) { Swap8(&value, &value); }

    // Store the bytes at src in reverse order at dst; src and dst may overlap.
    static void Swap2(const void* src, void* dst) { Reverse<std::uint16_t>(src, dst); }
    static void Swap4(const void* src, void* dst) { Reverse<std::uint32_t>(src, dst); }
    static void Swap8(const void* src, void* dst) { Reverse<std::uint64_t>(src, dst); }

private:
    static std::uint16_t Reversed(std::uint16_t value) { return __builtin_bswap16(value); }
    static std::uint32_t Reversed(std::uint32_t value) { return __builtin_bswap32(value); }
    static std::uint64_t Reversed(std::uint64_t value) { return __builtin_bswap64(value); }

    // Whole value in, whole value out, so overlapping src and dst are safe.
    template <class T>
    static void Reverse(const void* src, void* dst)
    {
        T value;
        std::memcpy(&value, src, sizeof(value));
        value = Reversed(value);
        std::memcpy(dst, &value, sizeof(value));
    }
};
