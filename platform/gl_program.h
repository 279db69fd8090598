// Compiling and linking GL programs; failures are logged and give 0.
// Needs a current context.
#pragma once

#include <GLES3/gl3.h>

GLuint GlxLoadShader(GLenum type, const char* text);
// The program keeps the shaders; they are deleted here either way.
GLuint GlxCreateProgram(const char* vertexText, const char* fragmentText);
