/*
 * Checks how colours, colour transforms, matrices and rectangles are read from bytes and how their
 * arithmetic behaves at the edges. The record tests build bytes with the writers of swf_writer.h
 * or by hand, pass them through ReadRecord and compare the fields, so the writer and the reader
 * are held against each other. The other tests set fields directly and pin the order of
 * concatenation, clamping, rounding and the null and world states of a rectangle.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/swf_rect.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/swf_writer.h"

namespace {

constexpr float kHalfPi = 1.57079632679f;

// Reads one record from bytes with `read`, and reports how many bytes it took.
template <typename Record, typename Read>
Record ReadRecord(const std::string& bytes, Read read, int* consumed = nullptr)
{
    // The file takes a writable pointer, so it gets a local copy, which outlives the stream that
    // reads it.
    std::string copy(bytes);
    vz_file file(vz_file::memory_buffer, static_cast<int>(copy.size()), &copy[0]);
    swf_stream in(&file);
    Record record;
    read(record, in);
    // The position is in whole bytes, so a record that ends inside a byte counts that byte as
    // taken.
    if (consumed != nullptr)
        *consumed = in.get_position();
    return record;
}

}  // namespace

TEST(SwfRecordsTest, ColourReadsAlphaOnlyForLaterTags)
{
    const std::string bytes = "\x10\x20\x30\x40";
    int consumed = 0;
    const auto read22 = [](swf_color& c, swf_stream& in) { c.read(&in, 22); };
    const auto read32 = [](swf_color& c, swf_stream& in) { c.read(&in, 32); };
    // The same four bytes serve both reads: tag 22 stops after three and sets alpha to 255, tag 32
    // takes the fourth as alpha.
    swf_color rgb = ReadRecord<swf_color>(bytes, read22, &consumed);
    EXPECT_EQ(3, consumed);
    EXPECT_EQ(255, rgb.m_a);
    swf_color rgba = ReadRecord<swf_color>(bytes, read32, &consumed);
    EXPECT_EQ(4, consumed);
    EXPECT_EQ(0x40, rgba.m_a);
}

TEST(SwfRecordsTest, ColourTransformClampsEachChannel)
{
    swf_cxform cx;
    // The first index is the channel, the second picks the factor (0) or the term to add (1). Red
    // becomes 200 * 1.5 = 300, cut to 255; green becomes 200 - 300 = -100, cut to 0.
    cx.m_[0][0] = 1.5f;
    cx.m_[1][1] = -300;
    const swf_color out = cx.transform(swf_color(200, 200, 200, 200));
    EXPECT_EQ(255, out.m_r);
    EXPECT_EQ(0, out.m_g);
    EXPECT_EQ(200, out.m_b);

    // concatenate applies the argument first.
    swf_cxform a, b;
    a.m_[0][0] = 2;
    b.m_[0][1] = 10;
    a.concatenate(b);
    // The added 10 of b passes through the factor 2 of a, which gives 20; in the other order it
    // would stay 10.
    EXPECT_FLOAT_EQ(20, a.m_[0][1]);
    EXPECT_FLOAT_EQ(2, a.m_[0][0]);
    EXPECT_FALSE(a.is_identity());
    EXPECT_TRUE(swf_cxform().is_identity());
}

TEST(SwfRecordsTest, ColourTransformRecords)
{
    const auto read_rgb = [](swf_cxform& c, swf_stream& in) { c.read_rgb(&in); };
    const auto read_rgba = [](swf_cxform& c, swf_stream& in) { c.read_rgba(&in); };

    // A stored factor is divided by 255, so 255 is exactly one and 256 slightly more. The alpha
    // factor is missing from the record and stays 1.
    swf_cxform mult = ReadRecord<swf_cxform>(SwfCxform({255, 256, 0}, {}, false), read_rgb);
    EXPECT_FLOAT_EQ(1.0f, mult.m_[0][0]);
    EXPECT_FLOAT_EQ(256 / 255.0f, mult.m_[1][0]);
    EXPECT_FLOAT_EQ(0, mult.m_[2][0]);
    EXPECT_FLOAT_EQ(1.0f, mult.m_[3][0]);

    // Without alpha, add terms leave the alpha channel alone.
    swf_cxform add = ReadRecord<swf_cxform>(SwfCxform({}, {-10, 20, 30}, false), read_rgb);
    const swf_color out = add.transform(swf_color(100, 100, 100, 77));
    EXPECT_EQ(90, out.m_r);
    EXPECT_EQ(120, out.m_g);
    EXPECT_EQ(130, out.m_b);
    EXPECT_EQ(77, out.m_a);

    int consumed = 0;
    // The extra byte shows that the reader stops at the record's end. 128 needs 9 signed bits, so
    // 6 header bits and 8 values make 78 bits, or 10 bytes.
    swf_cxform both = ReadRecord<swf_cxform>(SwfCxform({0, 0, 0, 128}, {1, 2, 3, 4}, true) + "\x7F", read_rgba,
                                             &consumed);
    EXPECT_FLOAT_EQ(128 / 255.0f, both.m_[3][0]);
    EXPECT_FLOAT_EQ(4, both.m_[3][1]);
    EXPECT_EQ(static_cast<int>(SwfCxform({0, 0, 0, 128}, {1, 2, 3, 4}, true).size()), consumed);
}

TEST(SwfRecordsTest, MatrixRecord)
{
    SwfMatrixFields fields;
    // These fractions are exact in 16.16 fixed point, so the reader must give them back without
    // rounding. The two skews land crosswise: skew0 in row 1, skew1 in row 0.
    fields.scale_x = 2;
    fields.scale_y = -0.5;
    fields.skew0 = 0.25;
    fields.skew1 = -1;
    fields.translate_x = -300;
    fields.translate_y = 45;
    const auto read = [](swf_matrix& m, swf_stream& in) { m.read(&in); };
    const swf_matrix m = ReadRecord<swf_matrix>(SwfMatrix(fields), read);
    EXPECT_FLOAT_EQ(2, m.m_[0][0]);
    EXPECT_FLOAT_EQ(-0.5, m.m_[1][1]);
    EXPECT_FLOAT_EQ(0.25, m.m_[1][0]);
    EXPECT_FLOAT_EQ(-1, m.m_[0][1]);
    EXPECT_FLOAT_EQ(-300, m.m_[0][2]);
    EXPECT_FLOAT_EQ(45, m.m_[1][2]);

    const swf_matrix plain = ReadRecord<swf_matrix>(SwfMatrix(SwfMatrixFields()), read);
    // The comparison is by bytes, so even a negative zero in the matrix would fail it.
    EXPECT_EQ(0, memcmp(plain.m_, swf_matrix::identity.m_, sizeof(plain.m_)));
}

TEST(SwfRecordsTest, MatrixAlgebra)
{
    swf_matrix mirror;
    mirror.m_[0][0] = -1;
    // A flip shows up as a negative x scale, while the y scale stays positive and the rotation
    // stays 0.
    EXPECT_FLOAT_EQ(-1, mirror.get_x_scale());
    EXPECT_FLOAT_EQ(1, mirror.get_y_scale());
    EXPECT_TRUE(mirror.does_flip());
    EXPECT_FLOAT_EQ(0, mirror.get_rotation());

    swf_matrix flat;
    flat.m_[0][0] = 0;
    flat.m_[0][2] = 5;
    flat.m_[1][2] = -7;
    swf_matrix inverse;
    // A matrix with no inverse gives the identity with the translation negated, so callers get
    // finite numbers instead of a division by zero.
    inverse.set_inverse(flat);
    EXPECT_FLOAT_EQ(1, inverse.m_[0][0]);
    EXPECT_FLOAT_EQ(-5, inverse.m_[0][2]);
    EXPECT_FLOAT_EQ(7, inverse.m_[1][2]);

    // this x m: m applies first.
    swf_matrix m;
    m.set_scale_rotation(2, 3, kHalfPi);
    m.m_[0][2] = 100;
    swf_matrix shift;
    shift.m_[0][2] = 10;
    // The point (1, 1) first moves to (11, 1), is scaled to (22, 3), turned a quarter to (-3, 22)
    // and then moved by 100 to (97, 22).
    m.concatenate(shift);
    swf_point p(1, 1);
    p.concatenate(m);
    EXPECT_NEAR(100 - 3, p.m_x, 1e-4);
    EXPECT_NEAR(22, p.m_y, 1e-4);
    swf_point back;
    m.transform_by_inverse(&back, p);
    EXPECT_NEAR(1, back.m_x, 1e-4);
    EXPECT_NEAR(1, back.m_y, 1e-4);
    EXPECT_FLOAT_EQ(3, m.get_max_scale());
}

TEST(SwfRecordsTest, RectRecordsAndStates)
{
    const auto read = [](swf_rect& r, swf_stream& in) { r.read(&in); };
    swf_rect r = ReadRecord<swf_rect>(SwfRect(-20, 400, 0, 300), read);
    EXPECT_TRUE(r.getRange().isFinite());
    EXPECT_FLOAT_EQ(420, r.width());
    // A minimum above its maximum reads as a null rectangle and is not swapped.
    EXPECT_TRUE(ReadRecord<swf_rect>(SwfRect(400, -20, 0, 300), read).is_null());
    // One zero byte gives a field width of 0, so all four sides are 0. That is a real rectangle of
    // no size, unlike a null one.
    swf_rect zero = ReadRecord<swf_rect>(std::string(1, '\0'), read);
    EXPECT_FALSE(zero.is_null());
    EXPECT_FLOAT_EQ(0, zero.width());

    swf_rect empty;
    EXPECT_TRUE(empty.is_null());
    EXPECT_FLOAT_EQ(0, empty.width());
    EXPECT_FALSE(empty.point_test(0, 0));
    // The first point added to a null rectangle becomes the whole rectangle; the origin is not
    // drawn in.
    empty.expand_to_point(5, 6);
    EXPECT_FLOAT_EQ(0, empty.width());
    EXPECT_TRUE(empty.point_test(5, 6));

    swf_rect world;
    world.set_world();
    // FLT_MIN is the smallest positive normal float, not the most negative one, so a comparison
    // with this edge says nothing about the world; is_world() does.
    EXPECT_FLOAT_EQ(FLT_MIN, world.get_x_min());
    swf_rect grown(0, 0, 10, 10);
    grown.expand_to_rect(world);
    EXPECT_TRUE(grown.is_world());
    swf_rect copy;
    copy.expand_to_rect(swf_rect(1, 2, 3, 4));
    EXPECT_FLOAT_EQ(4, copy.get_y_max());

    swf_rect scaled(0, 0, 10, 10);
    scaled.scale_x(1);
    EXPECT_FLOAT_EQ(10, scaled.width());
    Range2d<float> range(0, 0, 10, 10);
    // A factor of 0 makes the range null and does not leave a line of height 20.
    range.scale(0, 2);
    EXPECT_TRUE(range.isNull());
}

TEST(SwfRecordsTest, TransformedRectangles)
{
    swf_matrix m;
    m.set_scale_rotation(1, 1, kHalfPi);
    swf_rect box;
    box.enclose_transformed_rect(m, swf_rect(0, 0, 10, 20));
    // The quarter turn takes the corner (10, 20) to (-20, 10), which sets both the least x and the
    // greatest y.
    EXPECT_NEAR(-20, box.get_x_min(), 1e-4);
    EXPECT_NEAR(10, box.get_y_max(), 1e-4);

    swf_rect world;
    world.set_world();
    swf_rect r(0, 0, 1, 1);
    // The world must stay the world under a transform: its edges are markers, not coordinates to
    // rotate.
    r.expand_to_transformed_rect(m, world);
    EXPECT_TRUE(r.is_world());

    swf_point p(50, -3);
    swf_rect(0, 0, 10, 10).clamp(p);
    EXPECT_FLOAT_EQ(10, p.m_x);
    EXPECT_FLOAT_EQ(0, p.m_y);
}

TEST(SwfRecordsTest, PointEquality)
{
    // The two zeros are equal as numbers but differ in the sign bit, so the two comparisons
    // disagree.
    EXPECT_TRUE(swf_point(0, 0) == swf_point(-0.0f, 0));
    EXPECT_FALSE(swf_point(0, 0).bitwise_equal(swf_point(-0.0f, 0)));
    swf_color mid;
    mid.set_lerp(swf_color(0, 0, 0, 0), swf_color(255, 100, 10, 255), 0.5f);
    // Half of 255 is 127.5, which must round up to 128 and not be cut to 127.
    EXPECT_EQ(128, mid.m_r);
    EXPECT_EQ(50, mid.m_g);
    EXPECT_EQ(5, mid.m_b);
}
