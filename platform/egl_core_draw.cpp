// Whole-picture draws of a surface and the redraw after a resize.
#include "platform/egl_core.h"
#include "platform/gl_frame_draw.h"
#include "platform/platform_log.h"

namespace {

// Shared by the log lines of this file, and the same text as the tag in the passes file, so one
// filter on it shows both.
constexpr const char* kTag = "EGLCore";

}  // namespace

bool EGLCore::MakeCurrentOrLog()
{
    if (MakeCurrent()) {
        return true;
    }
    // eglGetError reports the latest EGL call of this thread and then resets the code, so no other
    // EGL call may come between MakeCurrent and this line.
    RENDER_LOG_ERROR(kTag, "PrepareDraw: param error%{public}d", eglGetError());
    return false;
}

// The flag falls before the context is tried, so a frame that fails here leaves it false and
// ChangeColor then does nothing.
bool EGLCore::BeginFrame()
{
    drawn_ = false;
    return MakeCurrentOrLog();
}

void EGLCore::EndFrame()
{
    FinishDraw();
    drawn_ = true;
    DoneCurrent();
}

void EGLCore::FitViewport(int pictureWidth, int pictureHeight)
{
    int64_t x = 0;
    int64_t y = 0;
    int width = 0;
    int height = 0;
    GetRealXY(RECT{0, 0, width_, height_}, pictureWidth, pictureHeight, x, y, width, height);
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), width, height);
}

// The empty-picture test comes before BeginFrame, so a rejected frame leaves drawn_, lastMode_ and
// the surface as they were. The upload runs inside this call, which keeps the callers'
// by-reference captures valid.
template <class Upload>
void EGLCore::DrawFrame(const StFrame& frame, EM_SHADER_MODE mode, Upload upload)
{
    // Nothing to fit or upload.
    if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0) {
        return;
    }
    if (!BeginFrame()) {
        return;
    }
    FitViewport(frame.width, frame.height);
    // The whole surface, so the free sides are black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // glClear ignores the viewport set just above, which is why it reaches beyond the picture.
    glClear(GL_COLOR_BUFFER_BIT);
    // GLxDrawRgb565 selects no program itself and draws with the one chosen here.
    glUseProgram(info_.programs_.GetProgram(mode));
    lastMode_ = mode;
    upload();
    EndFrame();
}

void EGLCore::DrawI420(const StFrame& frame)
{
    DrawFrame(frame, EM_SHADER_I420, [&] {
        // Recorded inside the callback, so the size changes only when the plane textures are
        // filled too; a rejected frame or a failed context keeps the earlier size.
        frameWidth_ = frame.width;
        frameHeight_ = frame.height;
        GLxDrawYUVI420(info_, yuv_, frame.width, frame.height, frame.data);
    });
}

void EGLCore::DrawRGB(const StFrame& frame, EM_ROTATE)
{
    DrawFrame(frame, EM_SHADER_PICTURE3, [&] { GLxDrawRgb(info_, rgb_, frame.width, frame.height, frame.data); });
}

void EGLCore::DrawRGBA(const StFrame& frame, EM_ROTATE)
{
    DrawFrame(frame, EM_SHADER_PICTURE, [&] { GLxDrawRgba(info_, rgb_, frame.width, frame.height, frame.data); });
}

void EGLCore::DrawRGB565(const StFrame& frame, EM_ROTATE rotate)
{
    DrawFrame(frame, EM_SHADER_PICTURE,
              [&] { GLxDrawRgb565(info_, rgb_, frame.width, frame.height, frame.data, rotate); });
}

// The plane textures still hold the last I420 frame: it is drawn again,
// fitted to the new size, without new pixels.
void EGLCore::RedrawLastFrame()
{
    if (lastMode_ == -1) {
        return;
    }
    // BeginFrame would clear drawn_; a redraw leaves that flag as it was.
    if (!MakeCurrentOrLog()) {
        return;
    }
    FitViewport(frameWidth_, frameHeight_);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(info_.programs_.GetProgram(lastMode_));
    const bool planes = lastMode_ == EM_SHADER_I420;
    // Attributes and texture bindings are set again, but not the matrix: a uniform keeps its value
    // in the program object from the last I420 draw.
    if (planes) {
        GlxBindI420Planes(yuv_);
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (planes) {
        GlxUnbindI420Planes(yuv_);
    }
    FinishDraw();
    DoneCurrent();
}
