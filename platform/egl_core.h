// One surface's EGL display, window surface and context, its programs and
// what it last drew. Each operation makes the context current on the
// calling thread, draws, and releases it again, so that the next caller
// may be another thread; the test-scene pass alone leaves it current, for
// the drawing its caller does next. No lock of its own: every call runs
// under the surface's render lock. Owned by the surface's PluginRender.
#pragma once

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <functional>
#include <string>

#include "platform/draw_structs.h"
#include "platform/egl_info.h"
#include "platform/frame.h"

// How a surface is set up.
enum EMDrawMode {
    EM_DRAW_I420 = 0,
    EM_DRAW_RGB = 1,
    EM_DRAW_PICTURE = 2,
    EM_DRAW_VERTEX_COLOUR = 3,
};

using DrawCallback = std::function<void(StEglInfo&)>;

class EGLCore
{
public:
    EGLCore() = default;
    ~EGLCore() = default;
    EGLCore(const EGLCore&) = delete;
    EGLCore& operator=(const EGLCore&) = delete;

    void SetId(const std::string& id);
    // An id with "(RGB)" in it gives an RGB surface, any other an I420 one.
    bool EglContextInit(void* window, int width, int height);
    bool CreateEnvironment(EMDrawMode mode);
    // Records the size and redraws the last frame fitted to it.
    void UpdateSize(int width, int height);
    GLuint CreateProgram(const char* vertexText, const char* fragmentText);
    GLuint LoadShader(GLenum type, const char* text);
    // The first fill of a new surface.
    void Background();
    // Current, full viewport, cleared, surface program selected: the location
    // of its "a_position", -1 on failure.
    GLint PrepareDraw();
    bool ExecuteDraw(GLint position, const GLfloat* colour, const GLfloat* vertices, unsigned long byteSize);
    bool FinishDraw();
    void Release();

    // Whole pictures fitted into the surface (black bars on the free sides).
    void DrawI420(const StFrame& frame);
    void DrawRGB(const StFrame& frame, EM_ROTATE rotate);
    void DrawRGBA(const StFrame& frame, EM_ROTATE rotate);
    void DrawRGB565(const StFrame& frame, EM_ROTATE rotate);

    // The test scene, left current and not presented for the caller to draw
    // on; the callback is not called.
    void Render(const DrawCallback& callback);
    // Calls the callback once with the surface's objects; nothing current.
    void GetRender(const DrawCallback& callback);

    // Test shapes.
    void Draw(int& unused);
    void ChangeColor(int& result);
    bool ExecuteDrawNewStar(GLint position, const GLfloat* colour, const GLfloat* vertices, unsigned long byteSize);
    bool ExecuteDrawStar(GLint position, const GLfloat* colour, const GLfloat* vertices, unsigned long byteSize);
    static void Rotate2d(float centerX, float centerY, float& x, float& y, float angle);

private:
    // The background fill: a light grey fan over the whole surface.
    static constexpr GLfloat kBackgroundColour[4] = {0.95686275f, 0.95686275f, 0.95686275f, 1.0f};
    static constexpr GLfloat kFullQuad[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

    // A small grey picture drawn and not presented; the context is current.
    void WarmUpI420();
    bool MakeCurrent();
    // Logs the EGL error when the context cannot be made current.
    bool MakeCurrentOrLog();
    void DoneCurrent();
    // Clears the drawn flag and makes the context current.
    bool BeginFrame();
    // Flush, wait, swap; drawn; released.
    void EndFrame();
    // The viewport of a picture fitted into the surface.
    void FitViewport(int pictureWidth, int pictureHeight);
    template <class Upload>
    void DrawFrame(const StFrame& frame, EM_SHADER_MODE mode, Upload upload);
    void RedrawLastFrame();

    StEglInfo info_;
    bool drawn_ = false;
    int width_ = 0;
    int height_ = 0;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int lastMode_ = -1;
    bool displayHeld_ = false;
    std::string id_;
    StRgbDrawStruct rgb_;
    StYuvI420DrawStruct yuv_;
};
