// Drawing passes of a surface: the test scene, a callback with the surface's
// objects, and the test shapes.
#include <cmath>
#include <mutex>
#include <vector>

#include "base/util_api.h"
#include "platform/egl_core.h"
#include "platform/gl_frame_draw.h"
#include "platform/gl_shapes.h"
#include "platform/load_image.h"
#include "platform/platform_log.h"

namespace {

constexpr const char* kTag = "EGLCore";

constexpr GLfloat kStarColour[] = {0.57254905f, 0.8392157f, 0.8f, 1.0f};
constexpr float kStarAngle = 1.2566371f;  // 72 degrees
// A factor of r, which is half the surface height: the side corners of the first kite lie at x =
// -r * kKiteWidth and +r * kKiteWidth, about 113 either way for a height of 720.
constexpr double kKiteWidth = 0.3141592653589793;
constexpr double kKiteCentre = 0.9424777960769379;
constexpr int kZeroFrameWidth = 1280;
constexpr int kZeroFrameHeight = 720;

// The scene's picture, read once for the process from the cache folder,
// where an application may put none.
const LoadedImage& SceneImage()
{
    // One image serves every surface in the process. Surfaces can draw on different threads, so
    // call_once makes a second caller wait until the first has finished loading; after that the
    // image is only read.
    static LoadedImage image;
    static std::once_flag once;
    std::call_once(once,
                   [] { LoadOptionalImage(std::string(CUtilAPI::GetCacheTmpPath()) + "/test_scene.png", image); });
    return image;
}

struct Point {
    float x;
    float y;
};

// Four points as a fan, in surface units scaled into clip space.
std::vector<GLfloat> Normalised(const Point (&points)[4], int width, int height)
{
    // Each coordinate is divided by the full width or height, not by half of it: on a 1280 x 720
    // surface the point (0, 360) becomes (0, 0.5), halfway from the centre to the top edge. Both
    // sizes must be non-zero for the result to be usable.
    std::vector<GLfloat> vertices;
    for (const Point& p : points) {
        vertices.push_back(p.x / static_cast<float>(width));
        vertices.push_back(p.y / static_cast<float>(height));
    }
    return vertices;
}

}  // namespace

void EGLCore::Render(const DrawCallback&)
{
    if (!BeginFrame()) {
        return;
    }
    glViewport(0, 0, width_, height_);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // With blending on, transparent parts of the picture let the black clear colour through.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(info_.program_);

    const LoadedImage& image = SceneImage();
    // Each corner is (x, y, z, s, t) in strip order: bottom right, top right, bottom left, top
    // left. The texture's t is 0 at y = 1, which puts the first picture row at the top.
    const std::vector<float5> picture = {
        {1.0f, -1.0f, 0.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
        {-1.0f, -1.0f, 0.0f, 0.0f, 1.0f},
        {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    };
    GlxDrawTriangles(info_, picture, image.width, image.height, image.pixels.data(), GL_TRIANGLE_STRIP);
    // Drawn after the picture so that it lies on top of it.
    const std::vector<float3> triangle = {{0.0f, -0.5f, 0.0f}, {-0.5f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.0f}};
    GlxDrawArrays(info_, triangle, float4{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, GL_TRIANGLES);

    // Stays current and unpresented: the caller draws on after the pass and
    // presents the frame once.
    drawn_ = true;
}

void EGLCore::GetRender(const DrawCallback& callback)
{
    // Calling an empty std::function throws std::bad_function_call, so an unset callback is
    // skipped.
    if (callback) {
        callback(info_);
    }
}

void EGLCore::Draw(int&)
{
    // Size of an I420 picture: 921600 luma bytes and two chroma planes of 640 x 360, 1382400 in
    // all. The vector can be local because glTexImage2D copies the pixels before DrawI420 returns.
    std::vector<unsigned char> zeros(kZeroFrameWidth * kZeroFrameHeight * 3 / 2, 0);
    StFrame frame;
    frame.width = kZeroFrameWidth;
    frame.height = kZeroFrameHeight;
    frame.size = static_cast<int>(zeros.size());
    frame.data = zeros.data();
    DrawI420(frame);
}

// Draws a five-armed star over a plain background, and only on a surface that has drawn before.
// The result is written on the last line alone, so an early return leaves the caller's value
// untouched. Each exit after PrepareDraw goes through DoneCurrent, so that another thread can take
// the context next.
void EGLCore::ChangeColor(int& result)
{
    if (!drawn_) {
        return;
    }
    RENDER_LOG_INFO(kTag, "ChangeColor");
    const GLint position = PrepareDraw();
    if (position == -1) {
        RENDER_LOG_ERROR(kTag, "ChangeColor get position failed");
        DoneCurrent();
        return;
    }
    if (!ExecuteDraw(position, kBackgroundColour, kFullQuad, sizeof(kFullQuad))) {
        RENDER_LOG_ERROR(kTag, "ChangeColor execute draw background failed");
        DoneCurrent();
        return;
    }
    // For a height of 720, r is 360: the top corner is (0, 360) and the shared centre lies at
    // about (0, -106.6).
    const float r = 0.5f * static_cast<float>(height_);
    const Point centre = {0.0f, static_cast<float>(-r * kKiteCentre * kKiteWidth)};
    Point left = {static_cast<float>(-r * kKiteWidth), 0.0f};
    Point top = {0.0f, r};
    Point right = {static_cast<float>(r * kKiteWidth), 0.0f};
    // The corners are turned in place, so the angle adds up: kite 1 stands at 72 degrees, kite 2
    // at 144, kite 4 at 288. The centre never moves, being the pivot and the first point of every
    // fan.
    for (int kite = 0; kite < 5; ++kite) {
        if (kite > 0) {
            for (Point* p : {&top, &left, &right}) {
                Rotate2d(centre.x, centre.y, p->x, p->y, kStarAngle);
            }
        }
        // Scaled only after the rotation, which works in units equal on both axes; turning
        // clip-space points would distort the kites on a surface that is not square.
        const std::vector<GLfloat> vertices = Normalised({centre, left, top, right}, width_, height_);
        const GLint at = kite == 0 ? 0 : position;
        if (!ExecuteDrawNewStar(at, kStarColour, vertices.data(), vertices.size() * sizeof(GLfloat))) {
            RENDER_LOG_ERROR(kTag, "Draw execute draw shape failed");
            DoneCurrent();
            return;
        }
    }
    if (!FinishDraw()) {
        RENDER_LOG_ERROR(kTag, "ChangeColor FinishDraw failed");
    }
    DoneCurrent();
    result = 1;
}

bool EGLCore::ExecuteDrawNewStar(GLint position, const GLfloat* colour, const GLfloat* vertices,
                                 unsigned long byteSize)
{
    return ExecuteDraw(position, colour, vertices, byteSize);
}

// The colour is one value for every vertex: read as a per-vertex array,
// its four floats would not cover the fan's eight.
bool EGLCore::ExecuteDrawStar(GLint position, const GLfloat* colour, const GLfloat* vertices, unsigned long byteSize)
{
    return ExecuteDraw(position, colour, vertices, byteSize);
}

// Turns the point anticlockwise, with y pointing up, for a positive angle in radians: (1, 0) about
// the origin by a quarter turn gives (0, 1).
void EGLCore::Rotate2d(float centerX, float centerY, float& x, float& y, float angle)
{
    // Both offsets are taken first because x is overwritten before y is computed from the old
    // values.
    const float dx = x - centerX;
    const float dy = y - centerY;
    x = std::cos(angle) * dx - std::sin(angle) * dy + centerX;
    y = std::sin(angle) * dx + std::cos(angle) * dy + centerY;
}
