/*
 * Applies, combines and reads colour transforms, treating the four channels independently. Reading
 * starts from the identity, so terms absent from the stream change nothing.
 */
#include "VuzOrev/swf_cxform.h"

#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_math.h"

const swf_cxform swf_cxform::identity;

namespace {

uint8_t transform_channel(uint8_t c, const float term[2])
{
    // With multiply 1.5 and add 10, a channel of 200 gives 310 and is held at 255; the clamp must
    // come before the cast to a byte.
    return static_cast<uint8_t>(fclamp(c * term[0] + term[1], 0, 255));
}

}  // namespace

swf_cxform::swf_cxform()
{
    for (auto& channel : m_) {
        channel[0] = 1;
        channel[1] = 0;
    }
}

swf_color swf_cxform::transform(const swf_color& in) const
{
    swf_color out(in);
    transform(out.m_r, out.m_g, out.m_b, out.m_a);
    return out;
}

void swf_cxform::transform(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) const
{
    r = transform_channel(r, m_[0]);
    g = transform_channel(g, m_[1]);
    b = transform_channel(b, m_[2]);
    a = transform_channel(a, m_[3]);
}

void swf_cxform::concatenate(const swf_cxform& other)
{
    for (int i = 0; i < 4; ++i) {
        // The add term needs the old multiply term, so it goes first. For x2 +10 over x0.5 +20 it
        // becomes 10 + 2 * 20 = 50 and the multiply 1: 100 gives 150 either way.
        m_[i][1] += m_[i][0] * other.m_[i][1];
        m_[i][0] *= other.m_[i][0];
    }
}

void swf_cxform::read(swf_stream* in, int channels)
{
    in->align();
    // The add flag comes first, yet the multiply terms precede the add terms.
    const bool has_add = in->read_uint(1) != 0;
    const bool has_mult = in->read_uint(1) != 0;
    const int bits = static_cast<int>(in->read_uint(4));
    *this = identity;
    if (has_mult) {
        for (int i = 0; i < channels; ++i)
            m_[i][0] = static_cast<float>(in->read_sint(bits) / 255.0);
    }
    if (has_add) {
        for (int i = 0; i < channels; ++i)
            m_[i][1] = static_cast<float>(in->read_sint(bits));
    }
}

void swf_cxform::read_rgb(swf_stream* in)
{
    read(in, 3);
}

void swf_cxform::read_rgba(swf_stream* in)
{
    read(in, 4);
}

bool swf_cxform::is_identity() const
{
    for (int i = 0; i < 4; ++i) {
        if (m_[i][0] != identity.m_[i][0] || m_[i][1] != identity.m_[i][1])
            return false;
    }
    return true;
}
