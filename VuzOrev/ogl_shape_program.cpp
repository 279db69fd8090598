/*
 * Builds one GLSL ES program from the two sources below and feeds its uniforms, keeping a copy of
 * each value so that GL is called only when the bits differ. use() has to succeed before the
 * setters run: they write through the locations it looks up, into whichever program is current.
 * Each setter packs its argument the way the shader reads it, compares it with the held copy and,
 * on a change, uploads it and raises a counter. The take_ methods read and empty those counters,
 * and the forget methods drop the held copies so that the next setters upload again.
 */
#include "VuzOrev/ogl_shape_program.h"

#include <GLES3/gl3.h>

#include <cstring>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/vz_log.h"

namespace {

// #version has to follow the opening parenthesis directly, as GLSL ES 3.00 accepts it only on the
// first line. u_stage holds the origin in xy and the size in zw. On a stage 200 wide from 0, a
// mapped x of 50 gives unit 0.25 and clip x -0.5; y is negated because clip space points up.
const char* const k_vertex_shader = R"(#version 300 es
layout(location = 0) in vec2 a_position;
uniform vec4 u_stage;
uniform mat3 u_matrix;
uniform vec3 u_s_plane;
uniform vec3 u_t_plane;
uniform int u_kind;
uniform vec4 u_color;
uniform vec4 u_mult;
uniform vec4 u_add;
out vec2 v_texcoord;
flat out int v_kind;
flat out vec4 v_color;
flat out vec4 v_mult;
flat out vec4 v_add;
void main()
{
    vec3 local = vec3(a_position, 1.0);
    vec3 stage = u_matrix * local;
    vec2 unit = (stage.xy - u_stage.xy) / u_stage.zw;
    gl_Position = vec4(unit.x * 2.0 - 1.0, 1.0 - unit.y * 2.0, 0.0, 1.0);
    v_texcoord = vec2(dot(u_s_plane, local), dot(u_t_plane, local));
    v_kind = u_kind;
    v_color = u_color;
    v_mult = u_mult;
    v_add = u_add;
}
)";

// The kinds compared here are the numbers of fill_kind, so the two must change together. Coverage
// multiplies alpha alone and keeps the fill's red, green and blue; kind 0 falls through with
// v_color as it came.
const char* const k_fragment_shader = R"(#version 300 es
precision mediump float;
uniform sampler2D u_texture;
in vec2 v_texcoord;
flat in int v_kind;
flat in vec4 v_color;
flat in vec4 v_mult;
flat in vec4 v_add;
out vec4 o_color;
void main()
{
    vec4 c = v_color;
    if (v_kind == 1)
        c = texture(u_texture, v_texcoord);
    else if (v_kind == 2)
        c.a *= texture(u_texture, v_texcoord).a;
    o_color = clamp(c * v_mult + v_add, 0.0, 1.0);
}
)";

// Returns 0 on failure, with the driver's log cut to 511 characters; otherwise the caller owns the
// shader.
GLuint compile(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char text[512] = {};
        glGetShaderInfoLog(shader, sizeof(text), nullptr, text);
        log_msg("error: shader does not compile: %s\n", text);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// On true the new values already count as held, so the caller must upload them at once or GL and
// the copy drift apart. The valid test comes first because values is uninitialised until the first
// change.
template <int N>
bool ogl_shape_program::held<N>::change(const float (&next)[N])
{
    // Bit for bit: a value of no number is a change once.
    if (valid && std::memcmp(values, next, sizeof(values)) == 0)
        return false;
    std::memcpy(values, next, sizeof(values));
    valid = true;
    return true;
}

// After forget() the name is 0 and nothing is deleted.
ogl_shape_program::~ogl_shape_program()
{
    if (m_program != 0)
        glDeleteProgram(m_program);
}

// m_program is set only after a good link, so a failed build is tried again on the next call.
bool ogl_shape_program::use()
{
    if (m_program == 0) {
        const GLuint vertex = compile(GL_VERTEX_SHADER, k_vertex_shader);
        const GLuint fragment = compile(GL_FRAGMENT_SHADER, k_fragment_shader);
        if (vertex == 0 || fragment == 0)
            return false;
        const GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        // Attached shaders are only marked for deletion here; they go when the program does.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            log_msg("error: shape program does not link\n");
            glDeleteProgram(program);
            return false;
        }
        m_program = program;
        m_stage = glGetUniformLocation(program, "u_stage");
        m_matrix = glGetUniformLocation(program, "u_matrix");
        m_s_plane = glGetUniformLocation(program, "u_s_plane");
        m_t_plane = glGetUniformLocation(program, "u_t_plane");
        m_kind = glGetUniformLocation(program, "u_kind");
        m_color = glGetUniformLocation(program, "u_color");
        m_mult = glGetUniformLocation(program, "u_mult");
        m_add = glGetUniformLocation(program, "u_add");
        // glUniform1i writes to the current program, so this has to come before the sampler is set
        // to unit 0.
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
        // A newly linked program has its uniforms at zero, whatever the held copies say.
        forget_values();
    }
    glUseProgram(m_program);
    return true;
}

// The name is dropped without glDeleteProgram: in a new context the same number could belong to
// another object.
void ogl_shape_program::forget()
{
    m_program = 0;
    forget_values();
}

void ogl_shape_program::forget_values()
{
    m_stage_value.valid = false;
    m_matrix_value.valid = false;
    m_s_plane_value.valid = false;
    m_t_plane_value.valid = false;
    m_fill_value.valid = false;
    m_mult_value.valid = false;
    m_add_value.valid = false;
    forget_texture();
}

// Kept as origin and size, since the shader divides by the size: x from 100 to 500 is sent as 100
// and 400.
void ogl_shape_program::set_stage(float x_min, float y_min, float x_max, float y_max)
{
    const float value[4] = {x_min, y_min, x_max - x_min, y_max - y_min};
    if (!m_stage_value.change(value))
        return;
    glUniform4fv(m_stage, 1, value);
    ++m_value_changes;
}

// The translation sits in the third column of m_, so a plain move by (100, 40) is sent as 1, 0, 0,
// 0, 1, 0, 100, 40, 1.
void ogl_shape_program::set_matrix(const swf_matrix& m)
{
    // Column-major 3 x 3 of the 2 x 3 affine matrix.
    const float columns[9] = {m.m_[0][0], m.m_[1][0], 0, m.m_[0][1], m.m_[1][1], 0, m.m_[0][2], m.m_[1][2], 1};
    if (!m_matrix_value.change(columns))
        return;
    glUniformMatrix3fv(m_matrix, 1, GL_FALSE, columns);
    ++m_value_changes;
}

// Kind and colour share one held value: a change in either uploads both and counts once. The kind
// is stored as a float only for the comparison.
void ogl_shape_program::set_fill(fill_kind kind, const swf_color& color)
{
    const float value[5] = {static_cast<float>(kind), color.m_r / 255.0f, color.m_g / 255.0f, color.m_b / 255.0f,
                            color.m_a / 255.0f};
    if (!m_fill_value.change(value))
        return;
    glUniform1i(m_kind, kind);
    glUniform4fv(m_color, 1, value + 1);
    ++m_value_changes;
}

// Each row of m_ is a channel, its factor in column 0 and its offset in column 1. Offsets are in 0
// to 255 units, so 51 becomes 0.2; factors go as they are.
void ogl_shape_program::set_cxform(const swf_cxform& cx)
{
    const float mult[4] = {cx.m_[0][0], cx.m_[1][0], cx.m_[2][0], cx.m_[3][0]};
    const float add[4] = {cx.m_[0][1] / 255.0f, cx.m_[1][1] / 255.0f, cx.m_[2][1] / 255.0f, cx.m_[3][1] / 255.0f};
    if (m_mult_value.change(mult)) {
        glUniform4fv(m_mult, 1, mult);
        ++m_value_changes;
    }
    if (m_add_value.change(add)) {
        glUniform4fv(m_add, 1, add);
        ++m_value_changes;
    }
}

// Index 2, the z term, is left out because shapes are flat. With s = (0.01, 0, 0, 0.5), a vertex
// at x = 20 gets the texture coordinate 0.7.
void ogl_shape_program::set_planes(const float s[4], const float t[4])
{
    const float s_plane[3] = {s[0], s[1], s[3]};
    const float t_plane[3] = {t[0], t[1], t[3]};
    if (m_s_plane_value.change(s_plane)) {
        glUniform3fv(m_s_plane, 1, s_plane);
        ++m_value_changes;
    }
    if (m_t_plane_value.change(t_plane)) {
        glUniform3fv(m_t_plane, 1, t_plane);
        ++m_value_changes;
    }
}

// Wrapping belongs to the texture object, so it is set after the bind, and the same texture with
// the other wrap goes through again. The bind lands in the active texture unit, which has to be
// unit 0 for the sampler to see it.
void ogl_shape_program::set_texture(uint32_t texture, bool repeat)
{
    const int wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    if (texture == m_texture && wrap == m_wrap)
        return;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    m_texture = texture;
    m_wrap = wrap;
    ++m_texture_changes;
}

// Reading empties the counter, so no change is charged to two draw calls.
int ogl_shape_program::take_value_changes()
{
    const int changes = m_value_changes;
    m_value_changes = 0;
    return changes;
}

int ogl_shape_program::take_texture_changes()
{
    const int changes = m_texture_changes;
    m_texture_changes = 0;
    return changes;
}
