// A surface's EGL set-up and its programs.
#include <gtest/gtest.h>

#include <functional>

#include "platform/gl_program.h"
#include "platform/plugin_manager.h"
#include "tests/platform/surface_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Runs `check` with the surface's context current on this thread.
void WithContext(const std::string& id, const std::function<void(StEglInfo&)>& check)
{
    int calls = 0;
    PluginManager::GetInstance()->GetRender(id, [&](StEglInfo& info) {
        ++calls;
        ASSERT_EQ(eglMakeCurrent(info.eglDisplay_, info.eglSurface_, info.eglSurface_, info.eglContext_),
                  EGL_TRUE);
        check(info);
        eglMakeCurrent(info.eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
    ASSERT_EQ(calls, 1);
}

}  // namespace

TEST(EglCore, SurfaceProgramFollowsTheId)
{
    const struct {
        const char* id;
        const char* attribute;
    } cases[] = {{"SWF_03(RGB)", "aPosition"}, {"video-program", "vPosition"}};
    for (const auto& c : cases) {
        TestSurface surface(c.id, 32, 32);
        WithContext(c.id, [&](StEglInfo& info) {
            ASSERT_NE(info.program_, 0u) << c.id;
            EXPECT_GE(glGetAttribLocation(info.program_, c.attribute), 0) << c.id;
        });
    }
}

TEST(EglCore, ProgramTableBuildsEachModeOnce)
{
    TestSurface surface("video-table", 32, 32);
    LogCapture log;
    WithContext("video-table", [](StEglInfo& info) {
        const GLuint solid = info.programs_.GetProgram(EM_SHADER_SOLID);
        EXPECT_NE(solid, 0u);
        EXPECT_EQ(info.programs_.GetProgram(EM_SHADER_SOLID), solid);
        EXPECT_EQ(info.programs_.GetProgram(5), 0u);
        EXPECT_EQ(GlxCreateProgram("#version 300 es\nvoid main() {}\n", "not glsl"), 0u);
    });
    EXPECT_EQ(log.Count("glCompileShader error = "), 1u);
    EXPECT_EQ(log.Count("createProgram fragment error"), 1u);
}

// The background fill stops before its swap: none of the surface programs
// has the attribute it draws with. That is how a new surface starts, not a
// failure.
TEST(EglCore, NewSurfacePresentsNothingUntilItsFirstFrame)
{
    LogCapture log;
    TestSurface surface("video-new", 32, 32);

    EXPECT_EQ(surface.Presented().presents, 0u);
    EXPECT_EQ(log.Count("Background: nothing to fill with before the first frame"), 1u);
    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
}
