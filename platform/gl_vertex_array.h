// A vertex array and its buffers, made for one draw and deleted after it.
// Needs the context current for its whole life.
#pragma once

#include <GLES3/gl3.h>

#include <cstddef>

class GlVertexArray
{
public:
    // Bound on return, the vertices in the array buffer and, when given, the
    // indices in the element buffer.
    GlVertexArray(const void* vertices, size_t vertexBytes, const void* indices = nullptr, size_t indexBytes = 0);
    ~GlVertexArray();
    GlVertexArray(const GlVertexArray&) = delete;
    GlVertexArray& operator=(const GlVertexArray&) = delete;

private:
    GLuint m_array = 0;
    GLuint m_buffers[2] = {0, 0};
    GLsizei m_bufferCount;
};
