// JPEG data to engine images and back, decoded at once: whole JPEG files,
// and DefineBitsJPEG2 data (images with shared tables, or with their own).
// A reader charges the image with its texture to the page's memory account
// for good (the host's picture, which a picture page keeps), and returns a
// new image the caller owns, or null (no image) for data it cannot decode.
#pragma once

class image_rgb;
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
// False when the encoder could not start or a row could not be written.
bool write_jpeg(vz_file* out, image_rgb* image, int quality);
