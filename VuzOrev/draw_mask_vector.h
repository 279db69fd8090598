// The one routine that sends vertex lists to OpenGL ES, for the SWF engine's
// renderer and the document player alike: the vertices go into a temporary
// buffer at attribute 0 and are drawn with the given primitive under the
// program, colour and projection the caller made current. Nothing is kept
// between calls. Drawing thread, with the EGL context current.
#pragma once

// context is not used; components is 2 or 3 floats a vertex.
void GLxDrawMaskVector(void* context, const float* vertices, int components, int vertex_count, int mode);
