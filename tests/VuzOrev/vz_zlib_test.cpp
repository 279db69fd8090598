/*
 * Checks the inflating file wrapper against data that Python compressed. A memory file holds a
 * short prefix, the zlib stream and a trailer, and the inflater reads from it starting at the
 * file's current position. The tests then seek, read to the end, close, corrupt the data or cut it
 * short, comparing the output with the raw bytes and watching the position and the end-of-file
 * flag.
 */
#include "VuzOrev/vz_zlib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/swf_writer.h"
#include "tests/support/child_process.h"

namespace {

// python3 makes the fixture: 200000 bytes that compress to well over the
// inflater's 4096-byte read-ahead, their zlib stream, and a trailer.
const char kMakeFixture[] =
    "import random, struct, sys, zlib\n"
    "r = random.Random(46)\n"
    "raw = b''.join(r.randbytes(r.randrange(1, 300)) * r.randrange(1, 4) for _ in range(1200))[:200000]\n"
    "packed = zlib.compress(raw, 6)\n"
    "sys.stdout.buffer.write(struct.pack('<II', len(raw), len(packed)) + raw + packed + b'TAIL')\n";

struct Fixture
{
    std::string raw;
    std::string packed;  // followed by "TAIL"
};

Fixture MakeFixture()
{
    std::string out;
    // A function returning a value can't use ASSERT, so a failed run goes on with what output
    // there is; the size assertions in SetUp then end the test.
    EXPECT_TRUE(RunProgram({"python3", "-c", kMakeFixture}, &out));
    Fixture f;
    if (out.size() < 8)
        return f;
    // The first of two 4-byte lengths, read in the host's byte order, which agrees with Python's
    // '<' on a little-endian host. The second is skipped, because packed simply takes everything
    // after the raw bytes, "TAIL" included.
    const uint32_t raw_size = *reinterpret_cast<const uint32_t*>(out.data());
    f.raw = out.substr(8, raw_size);
    f.packed = out.substr(8 + raw_size);
    return f;
}

// Shrinks the result to the count actually read, so a short read shows up as a length mismatch in
// the caller's comparison.
std::string ReadAt(vz_file& file, int pos, int count)
{
    file.set_position(pos);
    std::string out(static_cast<size_t>(count), '\0');
    out.resize(static_cast<size_t>(file.read_bytes(&out[0], count)));
    return out;
}

class VzZlibTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture = MakeFixture();
        ASSERT_EQ(200000u, m_fixture.raw.size());
        // The stream has to span several read-aheads, or refilling the input would go untested.
        ASSERT_GT(m_fixture.packed.size(), 3u * 4096);
        // Something before the compressed data, as the 8-byte SWF header is.
        m_bytes = "HEADER" + m_fixture.packed;
        m_source.reset(new vz_file(vz_file::memory_buffer, static_cast<int>(m_bytes.size()), &m_bytes[0]));
        // Six is the length of "HEADER": the inflater must start at the first byte of the stream.
        m_source->set_position(6);
    }

    Fixture m_fixture;
    std::string m_bytes;
    std::unique_ptr<vz_file> m_source;
};

}  // namespace

TEST_F(VzZlibTest, ReproducesThePythonInputWithSeeksBothWays)
{
    std::unique_ptr<vz_file> in(zlib_make_inflater(m_source.get()));
    EXPECT_EQ(m_fixture.raw.substr(0, 100), ReadAt(*in, 0, 100));
    EXPECT_EQ(100, in->get_position());
    // A forward seek has to inflate and drop the bytes between 100 and 150000; the seek back to 50
    // that follows has to start over.
    EXPECT_EQ(m_fixture.raw.substr(150000, 3000), ReadAt(*in, 150000, 3000));
    EXPECT_EQ(m_fixture.raw.substr(50, 1000), ReadAt(*in, 50, 1000));
    EXPECT_EQ(1050, in->get_position());
    EXPECT_FALSE(in->get_eof());

    in->set_position(0);
    // Asks for 50000 bytes more than exist, so that the read meets the end of the stream and sets
    // the end-of-file flag.
    std::string all(250000, '\0');
    EXPECT_EQ(200000, in->read_bytes(&all[0], 250000));
    all.resize(200000);
    EXPECT_EQ(m_fixture.raw, all);
    EXPECT_TRUE(in->get_eof());

    // A seek beyond the data lands at its length; so does going to the end.
    in->set_position(300000);
    EXPECT_EQ(200000, in->get_position());
    in->set_position(10);
    EXPECT_EQ(200000, in->go_to_end());
}

TEST_F(VzZlibTest, ClosingLeavesTheSourceRightAfterTheStream)
{
    std::unique_ptr<vz_file> in(zlib_make_inflater(m_source.get()));
    in->go_to_end();
    in.reset();
    // packed counts the 4 bytes of "TAIL", hence the subtraction. The inflater reads ahead in
    // blocks, so on closing it has to move the source back to the first byte it did not use.
    EXPECT_EQ(static_cast<int>(6 + m_fixture.packed.size() - 4), m_source->get_position());
    EXPECT_EQ("TAIL", ReadAt(*m_source, m_source->get_position(), 4));
}

TEST_F(VzZlibTest, CorruptDataStopsReadsUntilASeekBack)
{
    // Replaces 32 bytes with 32, so the size stays the same. The source was made over m_bytes in
    // SetUp and is expected to see the change. The damage starts 2000 bytes into the stream,
    // leaving the beginning intact for the last check.
    m_bytes.replace(6 + 2000, 32, 32, '\xFF');
    std::unique_ptr<vz_file> in(zlib_make_inflater(m_source.get()));
    std::string all(300000, '\0');
    all.resize(static_cast<size_t>(in->read_bytes(&all[0], 300000)));
    EXPECT_NE(m_fixture.raw, all);
    char byte;
    EXPECT_EQ(0, in->read_bytes(&byte, 1));
    // Being stuck on bad data is not the end of the data, so a caller can tell the two apart.
    EXPECT_FALSE(in->get_eof());
    const int stuck = in->get_position();
    in->set_position(stuck + 10);
    EXPECT_EQ(stuck, in->get_position());
    // Going back restarts inflation: the intact start reads again.
    EXPECT_EQ(m_fixture.raw.substr(0, 64), ReadAt(*in, 0, 64));
}

TEST_F(VzZlibTest, EndOfDataOnlyAfterTheEndMarker)
{
    // The source runs dry in the middle of the stream.
    const std::string cut = m_fixture.packed.substr(0, m_fixture.packed.size() / 2);
    vz_file source(vz_file::memory_buffer, static_cast<int>(cut.size()), const_cast<char*>(cut.data()));
    std::unique_ptr<vz_file> in(zlib_make_inflater(&source));
    std::string all(250000, '\0');
    const int got = in->read_bytes(&all[0], 250000);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 200000);
    EXPECT_EQ(m_fixture.raw.substr(0, static_cast<size_t>(got)), all.substr(0, static_cast<size_t>(got)));
    EXPECT_FALSE(in->get_eof());
    EXPECT_EQ(0, in->read_bytes(&all[0], 10));
}

// The last bytes of a stream cut short may hold whole codes after the bits
// zlib has taken in: small reads get them as a large one does.
TEST_F(VzZlibTest, StreamsCutShortDeliverAllTheirDataHolds)
{
    // The first 4 missing bytes are "TAIL". So 5 and 6 cut one and two bytes from the stream's
    // 4-byte checksum, 9 takes the whole checksum and the last byte of compressed data, and the
    // half cuts in the middle.
    for (size_t missing : {size_t(5), size_t(6), size_t(9), m_fixture.packed.size() / 2}) {
        const std::string cut = m_fixture.packed.substr(0, m_fixture.packed.size() - missing);
        const std::string expected = InflateAtOnce(cut);
        ASSERT_GT(expected.size(), 0u) << missing;
        vz_file source(vz_file::memory_buffer, static_cast<int>(cut.size()), const_cast<char*>(cut.data()));
        std::unique_ptr<vz_file> in(zlib_make_inflater(&source));
        std::string read;
        char bytes[3];
        // Three bytes at a time makes the inflater stop and resume often, also near the cut; the
        // loop ends at the first read that returns nothing.
        for (int got = in->read_bytes(bytes, 3); got > 0; got = in->read_bytes(bytes, 3))
            read.append(bytes, static_cast<size_t>(got));
        EXPECT_EQ(expected.size(), read.size()) << missing;
        EXPECT_TRUE(expected == read) << missing;
    }
}
