// The engine's general filtered resampler: a window of an image, in
// fractional pixel coordinates, is scaled into a rectangle of another image
// with a filter kernel, first along rows into a temporary image, then along
// columns. Not on the drawing road (that is image_stretch.h). Works on
// caller-owned images; callers pass only rectangles inside their images.
#pragma once

#include <cstdint>

class image_rgb;
class image_rgba;

enum resample_filter_type
{
    FILTER0 = 0,
    FILTER_BOX = FILTER0,
    FILTER_TRIANGLE,
    FILTER_BELL,
    FILTER_BSPLINE,
    FILTER_CUBIC,
    FILTER_LANCZOS3,
    FILTER_MITCHELL,
    FILTER_COUNT
};

// Resamples the input window (in_x0, in_y0)-(in_x1, in_y1) into the inclusive
// output rectangle (out_x0, out_y0)-(out_x1, out_y1) with the triangle filter.
void image_resample(image_rgb* out, int out_x0, int out_y0, int out_x1, int out_y1, image_rgb* in, float in_x0,
                    float in_y0, float in_x1, float in_y1);
void image_resample(image_rgba* out, int out_x0, int out_y0, int out_x1, int out_y1, image_rgba* in, float in_x0,
                    float in_y0, float in_x1, float in_y1);

// count pixels of row y (clamped into the image) from column x; columns
// outside the row repeat its edge pixel.
void get_row(uint8_t* dst, const image_rgb* image, int x, int count, int y);
void get_row(uint8_t* dst, const image_rgba* image, int x, int count, int y);
// Column x (inside the image), top to bottom.
void get_column(uint8_t* dst, const image_rgb* image, int x);
void get_column(uint8_t* dst, const image_rgba* image, int x);
// Each channel rounded to nearest and clamped to 0..255.
void put_pixel(image_rgb* image, int x, int y, float r, float g, float b);
void put_pixel(image_rgba* image, int x, int y, float r, float g, float b, float a);

// The kernels, each zero outside its support.
float box_filter(float x);
float triangle_filter(float x);
float bell_filter(float x);
float B_spline_filter(float x);
float cubic_filter(float x);
float Lanczos3_filter(float x);
float Mitchell_filter(float x);
