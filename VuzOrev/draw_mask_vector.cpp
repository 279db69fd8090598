#include "VuzOrev/draw_mask_vector.h"

#include <GLES3/gl3.h>

void GLxDrawMaskVector(void*, const float* vertices, int components, int vertex_count, int mode)
{
    GLuint vertex_array = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &vertex_array);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const int floats = components * vertex_count;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(floats) * static_cast<GLsizeiptr>(sizeof(float)),
                 vertices, GL_STATIC_DRAW);
    glVertexAttribPointer(0, components, GL_FLOAT, GL_FALSE, components * static_cast<int>(sizeof(float)), nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(static_cast<GLenum>(mode), 0, vertex_count);
    glDisableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vertex_array);
}
