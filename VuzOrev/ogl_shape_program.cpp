#include "VuzOrev/ogl_shape_program.h"

#include <GLES3/gl3.h>

#include "VuzOrev/swf_color.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"
#include "VuzOrev/vz_log.h"

namespace {

const char* const k_vertex_shader = R"(#version 300 es
layout(location = 0) in vec2 a_position;
uniform vec4 u_stage;
uniform mat3 u_matrix;
uniform vec3 u_s_plane;
uniform vec3 u_t_plane;
out vec2 v_texcoord;
void main()
{
    vec3 local = vec3(a_position, 1.0);
    vec3 stage = u_matrix * local;
    vec2 unit = (stage.xy - u_stage.xy) / u_stage.zw;
    gl_Position = vec4(unit.x * 2.0 - 1.0, 1.0 - unit.y * 2.0, 0.0, 1.0);
    v_texcoord = vec2(dot(u_s_plane, local), dot(u_t_plane, local));
}
)";

const char* const k_fragment_shader = R"(#version 300 es
precision mediump float;
uniform int u_kind;
uniform vec4 u_color;
uniform vec4 u_mult;
uniform vec4 u_add;
uniform sampler2D u_texture;
in vec2 v_texcoord;
out vec4 o_color;
void main()
{
    vec4 c = u_color;
    if (u_kind == 1)
        c = texture(u_texture, v_texcoord);
    else if (u_kind == 2)
        c.a *= texture(u_texture, v_texcoord).a;
    o_color = clamp(c * u_mult + u_add, 0.0, 1.0);
}
)";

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

ogl_shape_program::~ogl_shape_program()
{
    if (m_program != 0)
        glDeleteProgram(m_program);
}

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
        m_texture = glGetUniformLocation(program, "u_texture");
    }
    glUseProgram(m_program);
    glUniform1i(m_texture, 0);
    return true;
}

void ogl_shape_program::set_stage(float x_min, float y_min, float x_max, float y_max)
{
    glUniform4f(m_stage, x_min, y_min, x_max - x_min, y_max - y_min);
}

void ogl_shape_program::set_matrix(const swf_matrix& m)
{
    // Column-major 3 x 3 of the 2 x 3 affine matrix.
    const float columns[9] = {m.m_[0][0], m.m_[1][0], 0, m.m_[0][1], m.m_[1][1], 0, m.m_[0][2], m.m_[1][2], 1};
    glUniformMatrix3fv(m_matrix, 1, GL_FALSE, columns);
}

void ogl_shape_program::set_fill(fill_kind kind, const swf_color& color)
{
    glUniform1i(m_kind, kind);
    glUniform4f(m_color, color.m_r / 255.0f, color.m_g / 255.0f, color.m_b / 255.0f, color.m_a / 255.0f);
}

void ogl_shape_program::set_cxform(const swf_cxform& cx)
{
    glUniform4f(m_mult, cx.m_[0][0], cx.m_[1][0], cx.m_[2][0], cx.m_[3][0]);
    glUniform4f(m_add, cx.m_[0][1] / 255.0f, cx.m_[1][1] / 255.0f, cx.m_[2][1] / 255.0f, cx.m_[3][1] / 255.0f);
}

void ogl_shape_program::set_planes(const float s[4], const float t[4])
{
    glUniform3f(m_s_plane, s[0], s[1], s[3]);
    glUniform3f(m_t_plane, t[0], t[1], t[3]);
}
