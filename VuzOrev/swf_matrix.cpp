/*
 * Holds a 2x3 affine transform: columns 0 and 1 scale and rotate, column 2 translates. The
 * concatenate methods put the new step before the existing ones, so a point meets the argument
 * first and this matrix second. Reading starts from the identity, and parts absent from the stream
 * keep those values.
 */
#include "VuzOrev/swf_matrix.h"

#include <cassert>
#include <cmath>

#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

const swf_matrix swf_matrix::identity;

swf_matrix::swf_matrix()
{
    set_identity();
}

void swf_matrix::set_identity()
{
    m_[0][0] = 1;
    m_[0][1] = 0;
    m_[0][2] = 0;
    m_[1][0] = 0;
    m_[1][1] = 1;
    m_[1][2] = 0;
}

void swf_matrix::concatenate(const swf_matrix& m)
{
    // Built in a temporary because each product needs the old terms; this also lets a matrix be
    // concatenated with itself.
    swf_matrix t;
    t.m_[0][0] = m_[0][0] * m.m_[0][0] + m_[0][1] * m.m_[1][0];
    t.m_[1][0] = m_[1][0] * m.m_[0][0] + m_[1][1] * m.m_[1][0];
    t.m_[0][1] = m_[0][0] * m.m_[0][1] + m_[0][1] * m.m_[1][1];
    t.m_[1][1] = m_[1][0] * m.m_[0][1] + m_[1][1] * m.m_[1][1];
    t.m_[0][2] = m_[0][0] * m.m_[0][2] + m_[0][1] * m.m_[1][2] + m_[0][2];
    t.m_[1][2] = m_[1][0] * m.m_[0][2] + m_[1][1] * m.m_[1][2] + m_[1][2];
    *this = t;
}

void swf_matrix::concatenate_translation(float tx, float ty)
{
    // The offset passes through the existing scale and rotation: under a scale of 2, a tx of 5
    // moves the result by 10.
    m_[0][2] += m_[0][0] * tx + m_[0][1] * ty;
    m_[1][2] += m_[1][0] * tx + m_[1][1] * ty;
}

void swf_matrix::concatenate_scale(float s)
{
    // The translation column stays as it is, because the scaling happens before this matrix's own
    // translation.
    m_[0][0] *= s;
    m_[0][1] *= s;
    m_[1][0] *= s;
    m_[1][1] *= s;
}

void swf_matrix::concatenate_scales(float sx, float sy)
{
    swf_matrix scale;
    scale.set_scale_rotation(sx, sy, 0);
    concatenate(scale);
}

void swf_matrix::set_scale_rotation(float x_scale, float y_scale, float angle)
{
    const float cos_angle = std::cos(angle);
    const float sin_angle = std::sin(angle);
    m_[0][0] = x_scale * cos_angle;
    m_[0][1] = y_scale * -sin_angle;
    m_[1][0] = x_scale * sin_angle;
    m_[1][1] = y_scale * cos_angle;
}

float swf_matrix::get_determinant() const
{
    return m_[0][0] * m_[1][1] - m_[1][0] * m_[0][1];
}

float swf_matrix::get_x_scale() const
{
    const float scale = std::sqrt(m_[0][0] * m_[0][0] + m_[0][1] * m_[0][1]);
    // A negative determinant means the matrix mirrors; the sign is reported on the x scale alone,
    // and get_y_scale is never negative.
    return get_determinant() < 0 ? -scale : scale;
}

float swf_matrix::get_y_scale() const
{
    return std::sqrt(m_[1][1] * m_[1][1] + m_[1][0] * m_[1][0]);
}

float swf_matrix::get_rotation() const
{
    // For a plain mirror in x, where m_[0][0] is -1, this gives 0 and not a half turn: the
    // negative x scale already tells of the mirror.
    if (get_determinant() < 0)
        return std::atan2(m_[1][0], -m_[0][0]);
    return std::atan2(m_[1][0], m_[0][0]);
}

float swf_matrix::get_max_scale() const
{
    const float row0 = std::sqrt(m_[0][0] * m_[0][0] + m_[0][1] * m_[0][1]);
    const float row1 = std::sqrt(m_[1][0] * m_[1][0] + m_[1][1] * m_[1][1]);
    return row0 > row1 ? row0 : row1;
}

void swf_matrix::transform(swf_point* result, const swf_point& p) const
{
    assert(result != nullptr);
    // Both coordinates are computed before either is stored, so result may point to p itself.
    const float x = m_[0][0] * p.m_x + m_[0][1] * p.m_y + m_[0][2];
    const float y = m_[1][0] * p.m_x + m_[1][1] * p.m_y + m_[1][2];
    result->m_x = x;
    result->m_y = y;
}

// Leaves out the translation, as suits directions and distances.
void swf_matrix::transform_vector(swf_point* result, const swf_point& v) const
{
    assert(result != nullptr);
    const float x = m_[0][0] * v.m_x + m_[0][1] * v.m_y;
    const float y = m_[1][0] * v.m_x + m_[1][1] * v.m_y;
    result->m_x = x;
    result->m_y = y;
}

// Inverts the matrix on every call; for many points, call set_inverse once and use transform.
void swf_matrix::transform_by_inverse(swf_point* result, const swf_point& p) const
{
    swf_matrix inverse;
    inverse.set_inverse(*this);
    inverse.transform(result, p);
}

void swf_matrix::set_inverse(const swf_matrix& m)
{
    // The terms of m are still read after this matrix has been partly written, so the two must be
    // different objects.
    assert(this != &m);
    const float det = m.m_[0][0] * m.m_[1][1] - m.m_[0][1] * m.m_[1][0];
    // A matrix that flattens the plane has no inverse; only its translation is undone, which also
    // avoids dividing by zero.
    if (det == 0) {
        set_identity();
        m_[0][2] = -m.m_[0][2];
        m_[1][2] = -m.m_[1][2];
        return;
    }
    const float k = 1 / det;
    m_[0][0] = m.m_[1][1] * k;
    m_[1][1] = m.m_[0][0] * k;
    m_[0][1] = -m.m_[0][1] * k;
    m_[1][0] = -m.m_[1][0] * k;
    // Uses the inverted terms just stored, so it must follow them. For scale 2 and x offset 10, k
    // is 0.25, the scale 0.5 and the offset -5: 5 maps to 20, and back to 5.
    m_[0][2] = -(m_[0][0] * m.m_[0][2] + m_[0][1] * m.m_[1][2]);
    m_[1][2] = -(m_[1][0] * m.m_[0][2] + m_[1][1] * m.m_[1][2]);
}

void swf_matrix::read(swf_stream* in)
{
    in->align();
    set_identity();

    const int has_scale = static_cast<int>(in->read_uint(1));
    if (has_scale) {
        const int bits = static_cast<int>(in->read_uint(5));
        // Scale and rotation terms are 16.16 fixed point: a raw 98304 is 1.5.
        m_[0][0] = static_cast<float>(in->read_sint(bits) / 65536.0);
        m_[1][1] = static_cast<float>(in->read_sint(bits) / 65536.0);
    }
    const int has_rotate = static_cast<int>(in->read_uint(1));
    if (has_rotate) {
        const int bits = static_cast<int>(in->read_uint(5));
        // The term for row 1 is stored before the one for row 0.
        m_[1][0] = static_cast<float>(in->read_sint(bits) / 65536.0);
        m_[0][1] = static_cast<float>(in->read_sint(bits) / 65536.0);
    }
    const int translate_bits = static_cast<int>(in->read_uint(5));
    // Translation has no flag of its own; a width of 0 means none, and its terms are whole
    // numbers, not fixed point.
    if (translate_bits > 0) {
        m_[0][2] = static_cast<float>(in->read_sint(translate_bits));
        m_[1][2] = static_cast<float>(in->read_sint(translate_bits));
    }
    log_msg("has_scale = %d, has_rotate = %d\n", has_scale, has_rotate);
}

void swf_matrix::print() const
{
    log_msg("| %4.4f %4.4f %4.4f |\n", m_[0][0], m_[0][1], m_[0][2]);
    log_msg("| %4.4f %4.4f %4.4f |\n", m_[1][0], m_[1][1], m_[1][2]);
}
