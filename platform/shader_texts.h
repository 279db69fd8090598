// The GLSL texts of the surface and table programs.
#pragma once

// I420 video: three luminance planes, BT.601 limited range.
extern const char* const kI420VertexShader;
extern const char* const kI420FragmentShader;
// A textured picture with a four-component position.
extern const char* const kPictureVertexShader;
extern const char* const kPictureFragmentShader;
// The same with a three-component position.
extern const char* const kPicture3VertexShader;
// The RGB surface's own program: the sample's colour, opaque.
extern const char* const kRgbVertexShader;
extern const char* const kRgbFragmentShader;
// One uniform colour.
extern const char* const kSolidVertexShader;
extern const char* const kSolidFragmentShader;
// Colour per vertex.
extern const char* const kVertexColourVertexShader;
extern const char* const kVertexColourFragmentShader;
