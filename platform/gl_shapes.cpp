/*
 * Uploads a vertex list, sets up its attributes and draws it at once, either textured or in one
 * colour. Nothing is cached between calls: the vertex array, its buffer and the texture are
 * created for the draw and deleted on return.
 */
#include "platform/gl_shapes.h"

#include "platform/gl_vertex_array.h"

void GlxDrawTriangles(StEglInfo& info, const std::vector<float5>& vertices, int width, int height,
                      const unsigned char* pixels, GLenum mode)
{
    glUseProgram(info.programs_.GetProgram(EM_SHADER_PICTURE));
    const GlVertexArray list(vertices.data(), vertices.size() * sizeof(float5));

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Filtering without mipmaps matters: the default minifying filter expects them, and a texture
    // with only level 0 would then be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(float5), nullptr);
    glEnableVertexAttribArray(0);
    // Texture coordinates follow x, y, z, so they start 12 bytes into each 20-byte vertex.
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(float5), reinterpret_cast<const void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
    glDeleteTextures(1, &texture);
}

void GlxDrawArrays(StEglInfo& info, const std::vector<float3>& vertices, const float4& colour, float lineWidth,
                   GLenum mode)
{
    const GLuint program = info.programs_.GetProgram(EM_SHADER_SOLID);
    glUseProgram(program);
    // glUniform4f writes to the program in use, so glUseProgram has to come first.
    glUniform4f(glGetUniformLocation(program, "color"), colour.r, colour.g, colour.b, colour.a);
    const GlVertexArray list(vertices.data(), vertices.size() * sizeof(float3));
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(float3), nullptr);
    glEnableVertexAttribArray(0);
    glLineWidth(lineWidth);
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size()));
}
