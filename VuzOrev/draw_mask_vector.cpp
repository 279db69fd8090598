#include "VuzOrev/draw_mask_vector.h"

#include <GLES3/gl3.h>

void GLxDrawMaskVector(void*, const float* vertices, int components, int vertex_count, int mode)
{
    // The vertices go as a client array: the driver copies them into its
    // own stream buffer, where a buffer object made and deleted for every
    // draw costs each glyph or shape far more than its drawing.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glVertexAttribPointer(0, components, GL_FLOAT, GL_FALSE, components * static_cast<int>(sizeof(float)), vertices);
    glEnableVertexAttribArray(0);
    glDrawArrays(static_cast<GLenum>(mode), 0, vertex_count);
    glDisableVertexAttribArray(0);
}
