// Set-up, tear-down, programs and the background fill of a surface.
#include "platform/egl_core.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gl_frame_draw.h"
#include "platform/gl_program.h"
#include "platform/platform_log.h"
#include "platform/shader_texts.h"

namespace {

constexpr const char* kTag = "EGLCore";

// Stencil bits, or masks drawn into the surface have no effect.
constexpr EGLint kConfigAttributes[] = {
    EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
    EGL_STENCIL_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE,
};
constexpr EGLint kContextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};


// Numbers every context made: a new context can come back at the address of
// one destroyed before it.
std::atomic<uint64_t> g_contextSerials{0};

// Every surface uses the one default display, and terminating it ends the
// contexts of all of them: the last core to let go terminates it.
std::mutex g_displayMutex;
int g_displayUsers = 0;

bool InitializeDisplay(EGLDisplay display)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return false;
    }
    ++g_displayUsers;
    return true;
}

bool TerminateDisplay(EGLDisplay display)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (--g_displayUsers > 0) {
        return true;
    }
    return eglTerminate(display) == EGL_TRUE;
}

}  // namespace

void EGLCore::SetId(const std::string& id)
{
    id_ = id;
}

bool EGLCore::EglContextInit(void* window, int width, int height)
{
    RENDER_LOG_INFO(kTag, "EglContextInit execute");
    if (window == nullptr || width <= 0 || height <= 0) {
        RENDER_LOG_ERROR(kTag, "EglContextInit: param error");
        return false;
    }
    UpdateSize(width, height);
    info_.eglWindow_ = reinterpret_cast<EGLNativeWindowType>(window);
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) {
        RENDER_LOG_ERROR(kTag, "eglGetDisplay: unable to get EGL display");
        return false;
    }
    if (!displayHeld_) {
        if (!InitializeDisplay(display)) {
            RENDER_LOG_ERROR(kTag, "eglInitialize: unable to get initialize EGL display");
            return false;
        }
        displayHeld_ = true;
    }
    info_.eglDisplay_ = display;
    EGLint count = 0;
    if (eglChooseConfig(display, kConfigAttributes, &info_.eglConfig_, 1, &count) != EGL_TRUE || count < 1) {
        RENDER_LOG_ERROR(kTag, "eglChooseConfig: unable to choose configs");
        return false;
    }
    return CreateEnvironment(id_.find("(RGB)") != std::string::npos ? EM_DRAW_RGB : EM_DRAW_I420);
}

bool EGLCore::CreateEnvironment(EMDrawMode mode)
{
    if (info_.eglWindow_ == 0) {
        RENDER_LOG_ERROR(kTag, "eglWindow_ is null");
        return false;
    }
    info_.eglSurface_ = eglCreateWindowSurface(info_.eglDisplay_, info_.eglConfig_, info_.eglWindow_, nullptr);
    if (info_.eglSurface_ == EGL_NO_SURFACE) {
        RENDER_LOG_ERROR(kTag, "eglCreateWindowSurface: unable to create surface");
        return false;
    }
    info_.eglContext_ = eglCreateContext(info_.eglDisplay_, info_.eglConfig_, EGL_NO_CONTEXT, kContextAttributes);
    info_.contextSerial_ = ++g_contextSerials;
    if (!MakeCurrent()) {
        RENDER_LOG_ERROR(kTag, "eglMakeCurrent failed");
        return false;
    }
    GLuint program = 0;
    switch (mode) {
        case EM_DRAW_I420:
            program = CreateProgram(kI420VertexShader, kI420FragmentShader);
            if (program != 0) {
                yuv_.InitProgram(program);
                WarmUpI420();
            }
            break;
        case EM_DRAW_RGB:
            program = CreateProgram(kRgbVertexShader, kRgbFragmentShader);
            if (program != 0) {
                rgb_.InitProgram(program);
            }
            break;
        case EM_DRAW_PICTURE:
            program = CreateProgram(kPictureVertexShader, kPictureFragmentShader);
            if (program != 0) {
                rgb_.InitProgram(program);
            }
            break;
        case EM_DRAW_VERTEX_COLOUR:
            program = CreateProgram(kVertexColourVertexShader, kVertexColourFragmentShader);
            break;
    }
    info_.program_ = program;
    DoneCurrent();
    if (program == 0) {
        RENDER_LOG_ERROR(kTag, "CreateProgram: unable to create program");
        return false;
    }
    return true;
}

// A surface's first picture compiles the picture program and has the GL
// build its drawing for that program and those textures: a fraction of a
// second, seconds on a busy machine. Done with the surface instead, unseen
// (nothing is swapped), so that the thread that draws the first picture,
// which also feeds the sound, does not wait for it. The planes' sides are not
// powers of two, as a video's are not: the GL builds those apart.
void EGLCore::WarmUpI420()
{
    constexpr int kSide = 6;
    std::vector<unsigned char> grey(kSide * kSide + 2 * (kSide / 2) * (kSide / 2), 128);
    GLxDrawYUVI420(info_, yuv_, kSide, kSide, grey.data());
    glFinish();
}

void EGLCore::UpdateSize(int width, int height)
{
    width_ = width;
    height_ = height;
    RedrawLastFrame();
}

GLuint EGLCore::CreateProgram(const char* vertexText, const char* fragmentText)
{
    return GlxCreateProgram(vertexText, fragmentText);
}

GLuint EGLCore::LoadShader(GLenum type, const char* text)
{
    return GlxLoadShader(type, text);
}

void EGLCore::Background()
{
    const GLint position = PrepareDraw();
    if (position == -1) {
        // No surface program has the attribute the fill draws with, so a new
        // surface shows nothing until its first frame (a context that could
        // not be made current has said so already).
        RENDER_LOG_INFO(kTag, "Background: nothing to fill with before the first frame");
    } else if (!ExecuteDraw(position, kBackgroundColour, kFullQuad, sizeof(kFullQuad))) {
        RENDER_LOG_ERROR(kTag, "Background execute draw failed");
    } else if (!FinishDraw()) {
        RENDER_LOG_ERROR(kTag, "Background FinishDraw failed");
    }
    DoneCurrent();
}

GLint EGLCore::PrepareDraw()
{
    if (!MakeCurrent()) {
        RENDER_LOG_ERROR(kTag, "PrepareDraw: param error");
        return -1;
    }
    glViewport(0, 0, width_, height_);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(info_.program_);
    return glGetAttribLocation(info_.program_, "a_position");
}

bool EGLCore::ExecuteDraw(GLint position, const GLfloat* colour, const GLfloat* vertices, unsigned long byteSize)
{
    if (position > 0 || colour == nullptr || byteSize / sizeof(GLfloat) != 8) {
        RENDER_LOG_ERROR(kTag, "ExecuteDraw: param error");
        return false;
    }
    GlxUseClientArrays();
    const auto attribute = static_cast<GLuint>(position);
    glVertexAttribPointer(attribute, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glEnableVertexAttribArray(attribute);
    glVertexAttrib4fv(1, colour);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glDisableVertexAttribArray(attribute);
    return true;
}

bool EGLCore::FinishDraw()
{
    glFlush();
    glFinish();
    return eglSwapBuffers(info_.eglDisplay_, info_.eglSurface_) == EGL_TRUE;
}

void EGLCore::Release()
{
    // The programs are this context's: delete them with it current, never
    // in whatever context the calling thread may hold.
    if (MakeCurrent()) {
        info_.programs_.Reset();
        DoneCurrent();
    }
    const EGLDisplay display = info_.eglDisplay_;
    if (display == EGL_NO_DISPLAY || info_.eglSurface_ == EGL_NO_SURFACE ||
        eglDestroySurface(display, info_.eglSurface_) != EGL_TRUE) {
        RENDER_LOG_ERROR(kTag, "Release eglDestroySurface failed");
    }
    info_.eglSurface_ = EGL_NO_SURFACE;
    if (display == EGL_NO_DISPLAY || info_.eglContext_ == EGL_NO_CONTEXT ||
        eglDestroyContext(display, info_.eglContext_) != EGL_TRUE) {
        RENDER_LOG_ERROR(kTag, "Release eglDestroyContext failed");
    }
    info_.eglContext_ = EGL_NO_CONTEXT;
    if (display == EGL_NO_DISPLAY || !displayHeld_ || !TerminateDisplay(display)) {
        RENDER_LOG_ERROR(kTag, "Release eglTerminate failed");
    }
    displayHeld_ = false;
    info_.eglDisplay_ = EGL_NO_DISPLAY;
}

bool EGLCore::MakeCurrent()
{
    return info_.eglDisplay_ != EGL_NO_DISPLAY && info_.eglSurface_ != EGL_NO_SURFACE &&
           info_.eglContext_ != EGL_NO_CONTEXT &&
           eglMakeCurrent(info_.eglDisplay_, info_.eglSurface_, info_.eglSurface_, info_.eglContext_) == EGL_TRUE;
}

void EGLCore::DoneCurrent()
{
    if (info_.eglContext_ != EGL_NO_CONTEXT && eglGetCurrentContext() == info_.eglContext_) {
        eglMakeCurrent(info_.eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}
