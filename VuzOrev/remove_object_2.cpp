/*
 * Reads a 16-bit depth and, when executed, removes what the movie shows there.
 */
#include "VuzOrev/remove_object_2.h"

#include "VuzOrev/movie.h"
#include "VuzOrev/swf_stream.h"

void remove_object_2::read(swf_stream* in)
{
    m_depth = in->read_u16();
}

void remove_object_2::execute(movie* m)
{
    m->remove_display_object(static_cast<uint16_t>(m_depth));
}
