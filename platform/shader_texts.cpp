/*
 * Holds the GLSL sources as vertex and fragment texts to be paired into programs. The I420 pair is
 * in the older GLSL ES 1.00 style and the rest declare version 3.00; the two halves of a program
 * must use the same version. Varying names must also match across a pair, so renaming one means
 * changing both texts.
 */
#include "platform/shader_texts.h"

// No locations are fixed here, so attributes have to be bound or looked up by name. The matrix
// starts as all zeros and must be set before anything shows.
const char* const kI420VertexShader =
    "attribute vec4 vPosition;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 uMVPMatrix;\n"
    "varying vec2 tc;\n"
    "void main() {\n"
    "    gl_Position = uMVPMatrix * vPosition;\n"
    "    tc = a_texCoord;\n"
    "}\n";

// Y 16 maps to 0 and Y 235 to 219 / 255 x 1.164, about 1. U and V are centred on 128, where they
// add nothing. Alpha is set last because the brightness was written to all four components.
const char* const kI420FragmentShader =
    "precision mediump float;\n"
    "uniform sampler2D tex_y;\n"
    "uniform sampler2D tex_u;\n"
    "uniform sampler2D tex_v;\n"
    "varying vec2 tc;\n"
    "void main() {\n"
    "    vec4 c = vec4((texture2D(tex_y, tc).r - 16.0 / 255.0) * 1.164);\n"
    "    vec4 u = vec4(texture2D(tex_u, tc).r - 128.0 / 255.0);\n"
    "    vec4 v = vec4(texture2D(tex_v, tc).r - 128.0 / 255.0);\n"
    "    c += v * vec4(1.596, -0.813, 0.0, 0.0);\n"
    "    c += u * vec4(0.0, -0.392, 2.017, 0.0);\n"
    "    c.a = 1.0;\n"
    "    gl_FragColor = c;\n"
    "}\n";

// The version directive has to be the very first line of the text. When the attribute array
// supplies three floats, GL fills in w as 1.
const char* const kPictureVertexShader =
    "#version 300 es\n"
    "layout (location = 0) in vec4 aPos;\n"
    "layout (location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() {\n"
    "    gl_Position = aPos;\n"
    "    TexCoord = aTexCoord;\n"
    "}\n";

// Fragment shaders have no default float precision, hence the precision line. The texture's alpha
// is passed through.
const char* const kPictureFragmentShader =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec2 TexCoord;\n"
    "uniform sampler2D texture1;\n"
    "out vec4 FragColor;\n"
    "void main() {\n"
    "    FragColor = texture(texture1, TexCoord);\n"
    "}\n";

// Sets w itself; its output has the same name as in the picture shader above, so it fits the same
// fragment text.
const char* const kPicture3VertexShader =
    "#version 300 es\n"
    "layout (location = 0) in vec3 aPos;\n"
    "layout (location = 1) in vec2 aTexCoord;\n"
    "out vec2 TexCoord;\n"
    "void main() {\n"
    "    gl_Position = vec4(aPos, 1.0);\n"
    "    TexCoord = aTexCoord;\n"
    "}\n";

const char* const kRgbVertexShader =
    "#version 300 es\n"
    "layout (location = 0) in vec4 aPosition;\n"
    "layout (location = 1) in vec2 aTexCoord;\n"
    "out vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_Position = aPosition;\n"
    "    vTexCoord = aTexCoord;\n"
    "}\n";

// Ignores the texture's alpha and writes an opaque pixel.
const char* const kRgbFragmentShader =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec2 vTexCoord;\n"
    "uniform sampler2D uTexture;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragColor = vec4(texture(uTexture, vTexCoord).rgb, 1.0);\n"
    "}\n";

const char* const kSolidVertexShader =
    "#version 300 es\n"
    "layout (location = 0) in vec3 aPos;\n"
    "void main() {\n"
    "    gl_Position = vec4(aPos, 1.0);\n"
    "}\n";

// GlxDrawArrays looks its uniform up by the name color, so the two must stay in step.
const char* const kSolidFragmentShader =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform vec4 color;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragColor = color;\n"
    "}\n";

// Colours are given per vertex and interpolated across the primitive.
const char* const kVertexColourVertexShader =
    "#version 300 es\n"
    "layout (location = 0) in vec4 a_position;\n"
    "layout (location = 1) in vec4 a_color;\n"
    "out vec4 v_color;\n"
    "void main() {\n"
    "    gl_Position = a_position;\n"
    "    v_color = a_color;\n"
    "}\n";

const char* const kVertexColourFragmentShader =
    "#version 300 es\n"
    "precision mediump float;\n"
    "in vec4 v_color;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragColor = v_color;\n"
    "}\n";
