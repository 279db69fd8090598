/*
 * Checks that the big-endian converter reverses bytes, both between buffers and on integers in
 * place, while the little-endian one leaves a value as it is. Those expectations suit a
 * little-endian host.
 */
#include "base/endian_convertor.h"

#include <gtest/gtest.h>

TEST(EndianConvertorTest, BigEndianSwapsReverseTheBytes)
{
    const unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char dst[8] = {};
    CBigEndianConvertor::Swap2(src, dst);
    EXPECT_EQ(2, dst[0]);
    EXPECT_EQ(1, dst[1]);
    CBigEndianConvertor::Swap4(src, dst);
    EXPECT_EQ(0, memcmp(dst, "\x04\x03\x02\x01", 4));
    CBigEndianConvertor::Swap8(src, dst);
    EXPECT_EQ(0, memcmp(dst, "\x08\x07\x06\x05\x04\x03\x02\x01", 8));

    // In place: both halves are read before anything is written.
    unsigned char same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBigEndianConvertor::Swap8(same, same);
    EXPECT_EQ(0, memcmp(same, "\x08\x07\x06\x05\x04\x03\x02\x01", 8));
}

TEST(EndianConvertorTest, ValueSwapsAreTheirOwnInverse)
{
    unsigned short u16 = 0x0102;
    unsigned int u32 = 0x01020304;
    long long i64 = 0x0102030405060708LL;
    CBigEndianConvertor::Swap(u16);
    CBigEndianConvertor::Swap(u32);
    CBigEndianConvertor::Swap(i64);
    EXPECT_EQ(0x0201, u16);
    EXPECT_EQ(0x04030201u, u32);
    EXPECT_EQ(0x0807060504030201LL, i64);
    // A second swap restores the value, so one call serves for both encoding and decoding.
    CBigEndianConvertor::Swap(i64);
    EXPECT_EQ(0x0102030405060708LL, i64);

    // u32 still holds 0x04030201 from the big-endian swap above, and must come through unchanged.
    CLittleEndianConvertor::Swap(u32);
    EXPECT_EQ(0x04030201u, u32);
}
