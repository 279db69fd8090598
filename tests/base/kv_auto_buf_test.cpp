/*
 * Exercises a growing byte buffer: appends of different sizes, copies out as a package or a
 * string, the empty state, and a count too large for the offset. WriteBytes does the successful
 * appends, after which the tests check the write offset or the contents.
 */
#include "base/kv_auto_buf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "tests/support/log_capture.h"

namespace {

// Writes count bytes of fill, expecting success; returns the count written.
DWORD WriteBytes(CKVAutoBuf& buffer, DWORD count, char fill)
{
    const std::string bytes(count, fill);
    // Starts at a count no test writes, so a Write that leaves it untouched shows in the caller's
    // comparison.
    DWORD written = 99;
    EXPECT_EQ(RV_OK, buffer.Write(bytes.data(), count, &written));
    return written;
}

}  // namespace

TEST(KVAutoBufTest, WritesAppendAndGrow)
{
    CKVAutoBuf buffer;
    EXPECT_EQ(1000u, WriteBytes(buffer, 1000, 'a'));
    EXPECT_EQ(100u, WriteBytes(buffer, 100, 'b'));
    EXPECT_EQ(5000u, WriteBytes(buffer, 5000, 'c'));
    EXPECT_EQ(6100u, buffer.GetBufferWriteOffset());
    const std::string contents = buffer.Change2String();
    EXPECT_EQ(std::string(1000, 'a') + std::string(100, 'b') + std::string(5000, 'c'), contents);
    EXPECT_EQ(0, contents.compare(0, 3, buffer.GetBuffer(), 3));
}

TEST(KVAutoBufTest, ContentsComeOutAsCopies)
{
    CKVAutoBuf buffer;
    WriteBytes(buffer, 3, 'x');
    CDataPackage* package = buffer.Change2Package();
    ASSERT_NE(nullptr, package);
    EXPECT_EQ("xxx", package->FlattenPackage());
    EXPECT_NE(buffer.GetBuffer(), package->GetTopLevelReadPtr());
    EXPECT_EQ("xxx", buffer.Change2String());  // the buffer is left as it was
    package->DestroyPackage();
}

TEST(KVAutoBufTest, EmptyBufferGivesNothing)
{
    CKVAutoBuf buffer;
    EXPECT_EQ(nullptr, buffer.Change2Package());
    EXPECT_EQ("", buffer.Change2String());
    LogCapture capture;
    char out[4];
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, buffer.Read(out, 4, nullptr, TRUE));
    const std::vector<std::string> asserts = capture.Matching("Assert failed: FALSE");
    // Counts just the lines naming kv_auto_buf.cpp, so the same assertion text from another source
    // does not matter.
    EXPECT_EQ(1, std::count_if(asserts.begin(), asserts.end(), [](const std::string& line) {
                  return line.find("kv_auto_buf.cpp") != std::string::npos;
              }));
}

TEST(KVAutoBufTest, WritePastFourGibibytesIsRefused)
{
    CKVAutoBuf buffer;
    WriteBytes(buffer, 16, 'a');
    // 16 + 0xfffffff5 is 0x100000005, which 32 bits would cut to 5. The source holds a single
    // character, so the refusal must also come before any copying.
    DWORD written = 99;
    // The count alone would wrap the 32-bit offset: refused before any allocation.
    EXPECT_EQ(RV_ERROR_OUT_OF_MEMORY, buffer.Write("x", 0xfffffff5u, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(16u, buffer.GetBufferWriteOffset());
    EXPECT_EQ(std::string(16, 'a'), buffer.Change2String());
}
