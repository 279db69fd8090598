// JPEG data to engine images and back: whole JPEG files, and the three forms
// SWF bitmap tags carry (images with shared tables, images with their own
// tables, images followed by an alpha plane). A reader returns a new image
// the caller owns, or null (no image) for data it cannot decode.
#pragma once

class image_rgb;
class image_rgba;
class jpeg_input;
class vz_file;

image_rgb* read_jpeg(const char* path);
image_rgb* read_jpeg(vz_file* in);
// A DefineBitsJPEG2 body: its own tables (a tables-only datastream or inside
// the image's datastream), then the image.
image_rgb* image_read_swf_jpeg2(vz_file* in);
// The next image through a decoder that keeps its tables (the JPEGTables
// decoder); the decoder stays alive.
image_rgb* image_read_swf_jpeg2_with_tables(jpeg_input* decoder);
// A DefineBitsJPEG3 image with every alpha 255; the stream is left somewhere
// past the JPEG data (the reader reads ahead).
image_rgba* image_read_swf_jpeg3(vz_file* in);
// False when the encoder could not start or a row could not be written.
bool write_jpeg(vz_file* out, image_rgb* image, int quality);
