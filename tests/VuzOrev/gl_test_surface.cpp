/*
 * Gives tests an off-screen OpenGL ES 3 surface made with EGL, to draw on and read back without a
 * window. The constructor goes from display to config, surface and context and makes them current;
 * m_ok becomes true only when the whole chain worked, so tests check ok() before drawing. Clear
 * and ReadPixels act on whichever context is current.
 */
#include "tests/VuzOrev/gl_test_surface.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdlib>
#include <cstring>

// An EGL_PLATFORM already set in the environment wins, because setenv is told not to overwrite.
GlTestSurface::GlTestSurface(int width, int height) : m_width(width), m_height(height)
{
    // No window system on the test machines.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
        return;
    // Stored only once the display is initialised: the destructor takes null to mean there is
    // nothing to undo.
    m_display = display;
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                        EGL_RED_SIZE,     8,               EGL_GREEN_SIZE,      8,
                                        EGL_BLUE_SIZE,    8,               EGL_ALPHA_SIZE,      8,
                                        EGL_STENCIL_SIZE, 8,               EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed and still match no config, so the count is checked too.
    if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1)
        return;
    const EGLint surface_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(display, config, surface_attributes);
    // Has to come before eglCreateContext, which makes a context for the API bound at that moment.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    m_ok = m_surface != EGL_NO_SURFACE && m_context != EGL_NO_CONTEXT &&
           eglMakeCurrent(display, m_surface, m_surface, m_context);
}

GlTestSurface::~GlTestSurface()
{
    if (m_display == nullptr)
        return;
    // Released first, because EGL puts off destroying a surface or context while it is current.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != nullptr)
        eglDestroyContext(m_display, m_context);
    if (m_surface != nullptr)
        eglDestroySurface(m_display, m_surface);
    // The display stays initialised: terminating unloads the driver, whose
    // remaining allocations the leak checker then cannot trace.
}

void GlTestSurface::Clear(int r, int g, int b, int a)
{
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// GL returns the bottom row first, so the rows are turned over: in a surface 120 high, row 0 of
// the result is GL's row 119. Pixels are 4 bytes, so rows meet GL's default 4-byte alignment
// without padding.
std::vector<uint8_t> GlTestSurface::ReadPixels() const
{
    const size_t row = static_cast<size_t>(m_width) * 4;
    std::vector<uint8_t> bottom_up(row * static_cast<size_t>(m_height));
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<uint8_t> top_down(bottom_up.size());
    for (int y = 0; y < m_height; ++y)
        std::memcpy(&top_down[static_cast<size_t>(y) * row],
                    &bottom_up[static_cast<size_t>(m_height - 1 - y) * row], row);
    return top_down;
}
