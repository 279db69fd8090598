/*
 * Fills the draw structs from a linked program and makes their textures, so the context that owns
 * the program must be current.
 */
#include "platform/draw_structs.h"

void StYuvI420DrawStruct::InitProgram(GLuint program)
{
    // A name the program lacks gives -1, which the signed fields keep.
    positionLocation = glGetAttribLocation(program, "vPosition");
    matrixLocation = glGetUniformLocation(program, "uMVPMatrix");
    texCoordLocation = glGetAttribLocation(program, "a_texCoord");
    samplerLocations[0] = glGetUniformLocation(program, "tex_y");
    samplerLocations[1] = glGetUniformLocation(program, "tex_u");
    samplerLocations[2] = glGetUniformLocation(program, "tex_v");
    for (GLuint& texture : textures) {
        glGenTextures(1, &texture);
    }
}

void StRgbDrawStruct::InitProgram(GLuint)
{
    glGenTextures(1, &texture);
}
