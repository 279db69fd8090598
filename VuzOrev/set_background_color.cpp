/*
 * Reads an RGB and, when executed, adds the movie's current alpha, where 1.0 becomes 255.
 */
#include "VuzOrev/set_background_color.h"

#include "VuzOrev/movie.h"
#include "VuzOrev/vz_math.h"

void set_background_color::read(swf_stream* in)
{
    m_color.read_rgb(in);
}

void set_background_color::execute(movie* m)
{
    m_color.m_a = static_cast<uint8_t>(frnd(m->get_background_alpha() * 255.0f));
    m->set_background_color(m_color);
}
