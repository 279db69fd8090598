// Two drawing primitives over a surface's program table: a textured vertex
// list and a flat-coloured one. The caller has made the context current.
#pragma once

#include <GLES3/gl3.h>

#include <vector>

#include "platform/egl_info.h"

struct float3 {
    float x, y, z;
};

struct float4 {
    float r, g, b, a;
};

// A position and a texture coordinate.
struct float5 {
    float x, y, z, s, t;
};

// Draws the list with the RGBA pixels (rows top first) as texture.
void GlxDrawTriangles(StEglInfo& info, const std::vector<float5>& vertices, int width, int height,
                      const unsigned char* pixels, GLenum mode);
void GlxDrawArrays(StEglInfo& info, const std::vector<float3>& vertices, const float4& colour, float lineWidth,
                   GLenum mode);
