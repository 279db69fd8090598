/*
 * Checks vz_file over its three kinds of backing: memory (a fixed caller's buffer or one that
 * grows), caller-supplied callbacks, and stdio files. Most tests put known bytes in, move the
 * position, and read back through the same object, so counts, positions and contents are checked
 * together. Drain collects what is left from the current position, which is why tests rewind
 * before calling it.
 */
#include "VuzOrev/vz_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace {

std::string Drain(vz_file& file)
{
    std::string out;
    char buffer[64];
    for (int got; (got = file.read_bytes(buffer, sizeof(buffer))) > 0;)
        out.append(buffer, static_cast<size_t>(got));
    return out;
}

// A sink over a caller's string that takes at most three bytes per write.
struct Trickle
{
    std::string taken;
};

int TrickleWrite(const void* src, int bytes, void* handle)
{
    // Returning fewer bytes than asked is how a callback reports a short write, which the copy
    // test relies on.
    const int count = std::min(bytes, 3);
    static_cast<Trickle*>(handle)->taken.append(static_cast<const char*>(src), static_cast<size_t>(count));
    return count;
}

}  // namespace

TEST(VzFileTest, MemoryReadsStopAtTheEnd)
{
    char data[] = "12345678";
    vz_file file(vz_file::memory_buffer, 8, data);
    EXPECT_EQ(0, file.set_position(4));
    char out[10];
    EXPECT_EQ(4, file.read_bytes(out, 10));
    EXPECT_EQ(8, file.get_position());
    EXPECT_TRUE(file.get_eof());
    EXPECT_EQ(0, file.read_bytes(out, 10));
    // Integer reads past the end fill with zeros rather than leftovers.
    file.set_position(7);
    // One byte is left, '8' (0x38); read32 takes the low byte first, so it lands at the bottom.
    EXPECT_EQ(0x38u, file.read32());
    EXPECT_EQ(0, file.read_bytes(out, -5));
}

TEST(VzFileTest, MemorySeeksClampToTheBuffer)
{
    struct Case
    {
        int target, status, position;
    };
    // Position 8, one past the last byte, is valid; 9 and -1 fail, yet still move to the nearest
    // end.
    const Case cases[] = {{8, 0, 8}, {9, vz_file::VZ_FILE_SEEK_ERROR, 8}, {-1, vz_file::VZ_FILE_SEEK_ERROR, 0}};
    char data[8] = {};
    vz_file file(vz_file::memory_buffer, 8, data);
    for (const Case& c : cases) {
        // Starting from 3 shows that a failed seek moves the position rather than leaving it.
        file.set_position(3);
        EXPECT_EQ(c.status, file.set_position(c.target)) << c.target;
        EXPECT_EQ(c.position, file.get_position()) << c.target;
        EXPECT_EQ(0, file.get_error());
    }
}

TEST(VzFileTest, GrowingBufferTakesExactlyWhatWritesNeed)
{
    vz_file file(vz_file::memory_buffer);
    file.write_string("abcdefgh");
    file.set_position(5);
    // Three of the ten bytes overwrite "fgh" and seven extend the buffer: 5 + 10 = 15.
    EXPECT_EQ(10, file.write_bytes("0123456789", 10));
    file.go_to_end();
    EXPECT_EQ(15, file.get_position());
    file.set_position(0);
    EXPECT_EQ("abcde0123456789", Drain(file));
    EXPECT_EQ(5, file.printf("%d-%s", 42, "xy"));
}

TEST(VzFileTest, ReadOnlyBufferOverwritesInPlaceButNeverGrows)
{
    char data[] = "abcd";
    vz_file file(vz_file::memory_buffer, 4, data);
    file.set_position(2);
    // Only two bytes fit after position 2, and a write that does not fit whole stores nothing and
    // stays put.
    EXPECT_EQ(0, file.write_bytes("XYZ", 3));
    EXPECT_EQ(2, file.get_position());
    EXPECT_EQ(2, file.write_bytes("XY", 2));
    EXPECT_STREQ("abXY", data);
}

TEST(VzFileTest, ReadStringStopsAtZeroOrAtMax)
{
    char data[] = "abcdef\0gh";
    vz_file file(vz_file::memory_buffer, 9, data);
    char out[8];
    // Four bytes are consumed but the fourth gives way to the terminator, so 'd' is lost and the
    // next read starts at 'e'.
    EXPECT_EQ(-1, file.read_string(out, 4));
    EXPECT_STREQ("abc", out);
    EXPECT_EQ(4, file.get_position());
    EXPECT_EQ(2, file.read_string(out, 8));
    EXPECT_STREQ("ef", out);
}

TEST(VzFileTest, CopyBytesReportsWhatTheDestinationTook)
{
    char data[] = "0123456789";
    vz_file src(vz_file::memory_buffer, 10, data);
    Trickle sink;
    vz_file dst(&sink, nullptr, TrickleWrite, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(3, dst.copy_bytes(&src, 10));
    EXPECT_EQ("012", sink.taken);

    vz_file whole(vz_file::memory_buffer);
    // The short copy may have read more than the sink took, so the source is rewound.
    src.set_position(0);
    EXPECT_EQ(10, whole.copy_bytes(&src, 10));
    EXPECT_EQ(10, whole.get_position());
}

TEST(VzFileTest, StdioFilesByPath)
{
    TempFolder folder;
    EXPECT_EQ(vz_file::VZ_FILE_OPEN_ERROR, vz_file((folder / "missing").c_str(), "rb").get_error());
    {
        // The inner scope closes the file, so its bytes are on disk before it is opened for
        // reading.
        vz_file out((folder / "f").c_str(), "wb");
        ASSERT_EQ(0, out.get_error());
        out.write8(0x34);
        out.write8(0x12);
        out.write_string("xyz");
    }
    vz_file in((folder / "f").c_str(), "rb");
    EXPECT_EQ(0x1234, in.read16());
    EXPECT_EQ(0, in.go_to_end());
    EXPECT_EQ(5, in.get_position());
    EXPECT_EQ(0, in.set_position(2));
    // The copy ends with the data: the read that finds the end adds nothing.
    vz_file copy(vz_file::memory_buffer);
    copy.copy_from(&in);
    copy.set_position(0);
    EXPECT_EQ("xyz", Drain(copy));
}

TEST(VzFileTest, StdioStreamClosesOnlyWhenAskedTo)
{
    TempFolder folder;
    FILE* fp = fopen((folder / "g").c_str(), "wb+");
    ASSERT_NE(nullptr, fp);
    {
        vz_file borrowed(fp, false);
        borrowed.write_string("kept");
    }
    EXPECT_EQ(0, fseek(fp, 0, SEEK_SET));  // still open
    // This object takes over closing fp, so the test has no fclose of its own.
    vz_file owning(fp, true);
    EXPECT_EQ(0, owning.go_to_end());
    EXPECT_EQ(4, owning.get_position());
}
