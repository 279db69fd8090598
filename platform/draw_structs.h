// The names and textures the frame draws use in a surface's program.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>

// The I420 program's attribute and uniform locations and one texture per
// plane (Y, U, V on units 0, 1, 2).
struct StYuvI420DrawStruct {
    // Looks the names up in `program` and makes the three textures.
    void InitProgram(GLuint program);

    int64_t positionLocation = 0;  // "vPosition"
    int64_t matrixLocation = 0;    // "uMVPMatrix"
    int64_t texCoordLocation = 0;  // "a_texCoord"
    int64_t samplerLocations[3] = {0, 0, 0};  // "tex_y", "tex_u", "tex_v"
    int64_t textureUnits[3] = {GL_TEXTURE0, GL_TEXTURE1, GL_TEXTURE2};
    int32_t samplers[3] = {0, 1, 2};
    GLuint textures[3] = {0, 0, 0};
};

// The one texture of the RGB, RGBA and RGB565 draws.
struct StRgbDrawStruct {
    void InitProgram(GLuint program);

    GLuint texture = 0;
};
