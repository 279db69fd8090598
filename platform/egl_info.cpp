/*
 * Serves GL programs by mode from a map, compiling a missing one from a table of shader texts. A
 * draw can therefore ask for its program every frame at the price of a map lookup. Programs leave
 * the map only through Delete or Reset, which also free them in GL.
 */
#include "platform/egl_info.h"

#include "platform/gl_program.h"
#include "platform/shader_texts.h"

namespace {

struct ProgramTexts {
    const char* vertex;
    const char* fragment;
};

// By EM_SHADER_MODE.
const ProgramTexts kTableTexts[] = {
    {kI420VertexShader, kI420FragmentShader},
    {kPictureVertexShader, kPictureFragmentShader},
    {kPicture3VertexShader, kPictureFragmentShader},
    {kRgbVertexShader, kRgbFragmentShader},
    {kSolidVertexShader, kSolidFragmentShader},
};

}  // namespace

StEglPrograms::~StEglPrograms()
{
    // Issues no GL call when the map is already empty, as after an earlier Reset.
    Reset();
}

GLuint StEglPrograms::GetProgram(int mode)
{
    auto it = m_programs.find(mode);
    if (it != m_programs.end()) {
        return it->second;
    }
    // The mode is the row number in kTableTexts, so a new mode needs its row at the matching
    // position. With five rows, -1 and 5 both give 0.
    if (mode < 0 || mode >= static_cast<int>(sizeof(kTableTexts) / sizeof(kTableTexts[0]))) {
        return 0;
    }
    GLuint program = GlxCreateProgram(kTableTexts[mode].vertex, kTableTexts[mode].fragment);
    if (program != 0) {
        m_programs[mode] = program;
    }
    return program;
}

void StEglPrograms::Delete(int mode)
{
    auto it = m_programs.find(mode);
    if (it == m_programs.end()) {
        return;
    }
    glDeleteProgram(it->second);
    m_programs.erase(it);
}

void StEglPrograms::Reset()
{
    for (const auto& entry : m_programs) {
        glDeleteProgram(entry.second);
    }
    m_programs.clear();
}
