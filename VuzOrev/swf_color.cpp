/*
 * Reads colours from a tag's stream, with or without an alpha byte, and blends two of them.
 */
#include "VuzOrev/swf_color.h"

#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"
#include "VuzOrev/vz_math.h"

void swf_color::read(swf_stream* in, int tag_type)
{
    if (tag_type > 22)
        read_rgba(in);
    else
        read_rgb(in);
}

void swf_color::read_rgb(swf_stream* in)
{
    m_r = in->read_u8();
    m_g = in->read_u8();
    m_b = in->read_u8();
    m_a = 255;
}

void swf_color::read_rgba(swf_stream* in)
{
    // Sets alpha to 255 first; the fourth byte then replaces it.
    read_rgb(in);
    m_a = in->read_u8();
}

void swf_color::set_lerp(const swf_color& a, const swf_color& b, float t)
{
    // Expects t from 0 to 1, so that each rounded channel fits a byte.
    m_r = static_cast<uint8_t>(frnd(flerp(a.m_r, b.m_r, t)));
    m_g = static_cast<uint8_t>(frnd(flerp(a.m_g, b.m_g, t)));
    m_b = static_cast<uint8_t>(frnd(flerp(a.m_b, b.m_b, t)));
    m_a = static_cast<uint8_t>(frnd(flerp(a.m_a, b.m_a, t)));
}

void swf_color::print() const
{
    log_msg("rgba: %d %d %d %d\n", m_r, m_g, m_b, m_a);
}
