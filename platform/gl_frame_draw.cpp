/*
 * Uploads picture bytes into textures and draws them as one quad over the current viewport. I420
 * pictures use three single-channel textures and vertex arrays in client memory; packed RGB, RGBA
 * and RGB565 pictures use one texture and a vertex array object made for the draw. Both paths run
 * in the same context and change its active texture unit and bindings, so each sets the state it
 * depends on. GetRealXY touches no GL state: it computes the viewport that a caller sets before
 * drawing.
 */
#include "platform/gl_frame_draw.h"

#include "platform/gl_vertex_array.h"

namespace {

// A strip over the whole viewport; the first picture row is at the top.
constexpr GLfloat kI420Positions[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
constexpr GLfloat kI420TexCoords[] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
constexpr GLfloat kIdentity[] = {
    1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
};

// (x, y, z, s, t) per corner.
using QuadVertices = GLfloat[20];
constexpr QuadVertices kVertices0 = {
    1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f, 1.0f,
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f,
};
// Top and bottom exchanged.
constexpr QuadVertices kVertices180 = {
    1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f,
    -1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
};
// Two triangles sharing the edge from corner 1 to corner 3: top right, bottom right, top left,
// then bottom right, bottom left, top left. Both vertex tables must keep this corner order, and
// the element type must match the GL_UNSIGNED_INT of the draw.
constexpr GLuint kIndices[] = {0, 1, 3, 1, 2, 3};
// 20 bytes per corner, with the texture coordinates starting at byte 12.
constexpr GLsizei kVertexStride = 5 * sizeof(GLfloat);

// Replaces the whole texture, so the picture size may change from frame to frame. It binds on
// whichever unit is active, which is enough for an upload; GlxBindI420Planes later binds each
// plane to its own unit.
void UploadPlane(GLuint texture, int width, int height, const unsigned char* pixels)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, width, height, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
    // Only one level is uploaded, and GL's default minifying filter expects mipmaps: without a
    // plain filter here the texture would be incomplete.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering from mixing in samples of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

struct PackedFormat {
    GLenum format;
    GLenum type;
    GLint wrap;
};

constexpr PackedFormat kRgb = {GL_RGB, GL_UNSIGNED_BYTE, GL_REPEAT};
constexpr PackedFormat kRgba = {GL_RGBA, GL_UNSIGNED_BYTE, GL_REPEAT};
constexpr PackedFormat kRgb565 = {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_CLAMP_TO_EDGE};

// One textured quad.
void DrawPacked(const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data,
                const QuadVertices& vertices, const PackedFormat& packed)
{
    // Must live until the draw: the attribute pointers and the index pointer below are offsets
    // into its buffers. The vertices parameter is a reference to an array, so sizeof gives all 80
    // bytes and not the size of a pointer.
    const GlVertexArray quad(vertices, sizeof(vertices), kIndices, sizeof(kIndices));
    // The program samples unit 0; an I420 draw leaves another one active.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, rgb.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, packed.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, packed.wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rows of 3- and 2-byte pixels are not padded to 4 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The same constant serves as internal and client format, since OpenGL ES requires the two to
    // match for unsized formats.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(packed.format), width, height, 0, packed.format, packed.type,
                 data);

    // Three components are supplied; a program that declares a four-component position gets w = 1
    // from GL.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexStride,
                          reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
    glEnableVertexAttribArray(1);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
}

}  // namespace

// The side on which the picture is relatively longer fills the surface, and the other is scaled
// and truncated. A 1280 x 720 picture in 1000 x 1000 gives 1000 x 562 at (0, 219); a 720 x 1280
// one in 1280 x 720 gives 405 x 720 at (437, 0).
void GetRealXY(const RECT& rect, int w, int h, int64_t& x, int64_t& y, int& outWidth, int& outHeight)
{
    const float rw = static_cast<float>(rect.right - rect.left);
    const float rh = static_cast<float>(rect.bottom - rect.top);
    const float picture = static_cast<float>(w) / static_cast<float>(h);
    const float surface = rw / rh;
    if (picture > surface) {
        outWidth = static_cast<int>(rw);
        outHeight = static_cast<int>(static_cast<float>(outWidth) * static_cast<float>(h) / static_cast<float>(w));
    } else if (picture < surface) {
        outHeight = static_cast<int>(rh);
        outWidth = static_cast<int>(static_cast<float>(outHeight) * static_cast<float>(w) / static_cast<float>(h));
    } else {
        // Equal ratios; also an empty surface or picture, whose ratio is no number.
        outWidth = static_cast<int>(rw);
        outHeight = static_cast<int>(rh);
    }
    // Integer halves: when the free space is odd, as 875 is, the spare pixel goes to the far side.
    x = (rect.right - rect.left - outWidth) / 2;
    y = (rect.bottom - rect.top - outHeight) / 2;
}

void GlxUseClientArrays()
{
    // OpenGL ES 3 accepts client-memory pointers only while vertex array 0 is bound.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The I420 program must already be in use, because glUniform1i writes to the current program. The
// attribute pointers are read at the draw call, which works as the two arrays have static
// lifetime.
void GlxBindI420Planes(const StYuvI420DrawStruct& yuv)
{
    GlxUseClientArrays();
    const auto position = static_cast<GLuint>(yuv.positionLocation);
    const auto texCoord = static_cast<GLuint>(yuv.texCoordLocation);
    glVertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(GLfloat), kI420Positions);
    glVertexAttribPointer(texCoord, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(GLfloat), kI420TexCoords);
    glEnableVertexAttribArray(position);
    glEnableVertexAttribArray(texCoord);
    for (int i = 0; i < 3; ++i) {
        glActiveTexture(static_cast<GLenum>(yuv.textureUnits[i]));
        glBindTexture(GL_TEXTURE_2D, yuv.textures[i]);
        glUniform1i(static_cast<GLint>(yuv.samplerLocations[i]), yuv.samplers[i]);
    }
}

void GlxUnbindI420Planes(const StYuvI420DrawStruct& yuv)
{
    // The enable flags belong to vertex array 0, which must still be bound. Left on, they would
    // make later client-array draws fetch from these pointers too.
    glDisableVertexAttribArray(static_cast<GLuint>(yuv.positionLocation));
    glDisableVertexAttribArray(static_cast<GLuint>(yuv.texCoordLocation));
}

void GLxDrawYUVI420(StEglInfo& info, const StYuvI420DrawStruct& yuv, int width, int height, unsigned char* data)
{
    const StI420Data planes(width, height, data);
    // Rounded up so that an odd last column or row keeps its colour: a 5 x 3 picture uploads 3 x 2
    // samples for each chroma plane.
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    // Plane rows are packed: an odd width must not be read as padded to 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    UploadPlane(yuv.textures[0], width, height, planes.y);
    UploadPlane(yuv.textures[1], chromaWidth, chromaHeight, planes.u);
    UploadPlane(yuv.textures[2], chromaWidth, chromaHeight, planes.v);

    // Has to come before the matrix and the sampler uniforms, which are stored in the program in
    // use.
    glUseProgram(info.programs_.GetProgram(EM_SHADER_I420));
    glUniformMatrix4fv(static_cast<GLint>(yuv.matrixLocation), 1, GL_FALSE, kIdentity);
    GlxBindI420Planes(yuv);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    GlxUnbindI420Planes(yuv);
}

void GLxDrawRgb(StEglInfo& info, const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data)
{
    glUseProgram(info.programs_.GetProgram(EM_SHADER_PICTURE));
    DrawPacked(rgb, width, height, data, kVertices0, kRgb);
}

void GLxDrawRgba(StEglInfo& info, const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data)
{
    glUseProgram(info.programs_.GetProgram(EM_SHADER_PICTURE));
    DrawPacked(rgb, width, height, data, kVertices0, kRgba);
}

// Each pixel is a 16-bit word in the machine's byte order with red in the top five bits, so a row
// 1280 pixels wide takes 2560 bytes.
void GLxDrawRgb565(StEglInfo&, const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data,
                   EM_ROTATE rotate)
{
    // Only upright and upside down have vertex tables; 90 and 270 draw upright.
    DrawPacked(rgb, width, height, data, rotate == EM_ROTATE_180 ? kVertices180 : kVertices0, kRgb565);
}
