// A surface's EGL objects and GL programs, as drawing callbacks get them.
// Used under the surface's render lock, with its context current.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdint>
#include <map>

enum EM_SHADER_MODE {
    EM_SHADER_I420 = 0,
    EM_SHADER_PICTURE = 1,   // textured, four-component position
    EM_SHADER_PICTURE3 = 2,  // textured, three-component position
    EM_SHADER_RGB = 3,       // the RGB surface's own program
    EM_SHADER_SOLID = 4,     // one uniform colour
};

// Programs built on first use and kept; a failed build is tried again on
// the next request.
class StEglPrograms
{
public:
    StEglPrograms() = default;
    ~StEglPrograms();
    StEglPrograms(const StEglPrograms&) = delete;
    StEglPrograms& operator=(const StEglPrograms&) = delete;

    // 0 when the mode is unknown or the build fails.
    GLuint GetProgram(int mode);
    void Delete(int mode);
    void Reset();

private:
    std::map<int, GLuint> m_programs;
};

struct StEglInfo {
    EGLNativeWindowType eglWindow_ = 0;
    EGLDisplay eglDisplay_ = EGL_NO_DISPLAY;
    EGLConfig eglConfig_ = nullptr;
    EGLSurface eglSurface_ = EGL_NO_SURFACE;
    EGLContext eglContext_ = EGL_NO_CONTEXT;
    // Unique to each context made in the process (0 before the first):
    // objects of an earlier context are gone once it changes.
    uint64_t contextSerial_ = 0;
    GLuint program_ = 0;  // the surface's own program
    StEglPrograms programs_;
};
