/*
 * Creates and fills the buffers under a freshly bound vertex array, and deletes them all together.
 */
#include "platform/gl_vertex_array.h"

GlVertexArray::GlVertexArray(const void* vertices, size_t vertexBytes, const void* indices, size_t indexBytes)
    : m_bufferCount(indices != nullptr ? 2 : 1)
{
    glGenVertexArrays(1, &m_array);
    glGenBuffers(m_bufferCount, m_buffers);
    // Bound before the buffers because the element buffer binding is stored in the current vertex
    // array; the attribute set-up that callers do afterwards lands there too.
    glBindVertexArray(m_array);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexBytes), vertices, GL_STATIC_DRAW);
    if (indices != nullptr) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes), indices, GL_STATIC_DRAW);
    }
}

GlVertexArray::~GlVertexArray()
{
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &m_array);
    glDeleteBuffers(m_bufferCount, m_buffers);
}
