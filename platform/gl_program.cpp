/*
 * Turns GLSL source text into a linked GL program, giving 0 and a log line at the first step that
 * fails. GlxCreateProgram runs each source through GlxLoadShader, links the two shaders and reads
 * the result back. Each exit deletes the objects that did not make it into a returned program, so
 * a caller only has to delete a non-zero result.
 */
#include "platform/gl_program.h"

#include <cstddef>
#include <vector>

#include "platform/platform_log.h"

namespace {

constexpr const char* kTag = "EGLCore";

// A shader's or program's info log, logged with `format` when it has text.
template <class GetLength, class GetLog>
void LogInfo(GLuint object, GetLength getLength, GetLog getLog, const char* format)
{
    // The reported length counts the terminating null, so 1 means an empty log, and 0 means there
    // is none.
    GLint length = 0;
    getLength(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) {
        return;
    }
    std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
    getLog(object, length, nullptr, log.data());
    RENDER_LOG_ERROR(kTag, format, log.data());
}

}  // namespace

GLuint GlxLoadShader(GLenum type, const char* text)
{
    if (type == 0 || text == nullptr) {
        RENDER_LOG_ERROR(kTag, "glCreateShader type or shaderSrc error");
        return 0;
    }
    GLuint shader = glCreateShader(type);
    if (shader == 0) {
        RENDER_LOG_ERROR(kTag, "glCreateShader unable to load shader");
        return 0;
    }
    // One string with a null length array: GL reads the text up to its terminating null.
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_FALSE) {
        return shader;
    }
    // The log belongs to the shader object, so it is read before the delete.
    LogInfo(shader, glGetShaderiv, glGetShaderInfoLog, "glCompileShader error = %s");
    glDeleteShader(shader);
    return 0;
}

GLuint GlxCreateProgram(const char* vertexText, const char* fragmentText)
{
    if (vertexText == nullptr || fragmentText == nullptr) {
        RENDER_LOG_ERROR(kTag, "createProgram: vertexShader or fragShader is null");
        return 0;
    }
    GLuint vertex = GlxLoadShader(GL_VERTEX_SHADER, vertexText);
    if (vertex == 0) {
        RENDER_LOG_ERROR(kTag, "createProgram vertex error");
        return 0;
    }
    GLuint fragment = GlxLoadShader(GL_FRAGMENT_SHADER, fragmentText);
    if (fragment == 0) {
        RENDER_LOG_ERROR(kTag, "createProgram fragment error");
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    if (program == 0) {
        RENDER_LOG_ERROR(kTag, "createProgram program error");
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return 0;
    }
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Attached shaders are only marked for deletion here and go when the program does. Doing it
    // before the link check covers both outcomes.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (linked != GL_FALSE) {
        return program;
    }
    RENDER_LOG_ERROR(kTag, "createProgram linked error");
    LogInfo(program, glGetProgramiv, glGetProgramInfoLog, "glLinkProgram error = %s");
    glDeleteProgram(program);
    return 0;
}
