// A GL surface of that size, and a GL render handler (the engine's, or a
// test's kind of it) installed in the current engine context for a test's
// scope; the handler given comes back after, however the test ends.
#pragma once

#include "VuzOrev/ogl_render_handler.h"
#include "tests/VuzOrev/gl_test_surface.h"

template <typename Handler = ogl_render_handler>
class GlDrawing
{
public:
    GlDrawing(int width, int height, render_handler* after) : surface(width, height), m_after(after)
    {
        set_render_handler(&m_gl);
    }
    ~GlDrawing() { set_render_handler(m_after); }

    GlDrawing(const GlDrawing&) = delete;
    GlDrawing& operator=(const GlDrawing&) = delete;

    Handler& handler() { return m_gl; }

    GlTestSurface surface;

private:
    Handler m_gl;
    render_handler* m_after;
};
