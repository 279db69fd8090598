// Uploading one picture as textures and drawing it into the current
// viewport with the surface's program table; the caller has made the
// surface's context current and selected the viewport.
#pragma once

#include <cstdint>

#include "platform/draw_structs.h"
#include "platform/egl_info.h"
#include "platform/frame.h"

// Fits a w x h picture into `rect` keeping its aspect ratio, centred:
// (x, y, outWidth, outHeight) is the viewport of the picture.
void GetRealXY(const RECT& rect, int w, int h, int64_t& x, int64_t& y, int& outWidth, int& outHeight);

void GLxDrawYUVI420(StEglInfo& info, const StYuvI420DrawStruct& yuv, int width, int height,
                    unsigned char* data);
void GLxDrawRgb(StEglInfo& info, const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data);
void GLxDrawRgba(StEglInfo& info, const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data);
// Runs under the program its caller selected.
void GLxDrawRgb565(StEglInfo& info, const StRgbDrawStruct& rgb, int width, int height, const unsigned char* data,
                   EM_ROTATE rotate);

// Unbinds the vertex array and array buffer, so that attribute pointers
// are read as client memory.
void GlxUseClientArrays();

// Points the I420 program at the whole-viewport strip and the three plane
// textures as they stand; GLxDrawYUVI420 and the resize redraw draw with it.
void GlxBindI420Planes(const StYuvI420DrawStruct& yuv);
void GlxUnbindI420Planes(const StYuvI420DrawStruct& yuv);
