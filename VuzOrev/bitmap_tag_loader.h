// The loaders of the bitmap tags: JPEG tables and the three JPEG bitmap
// forms, the zlib-packed lossless bitmaps, and the host picture that stands
// for a page's DefineBitsJPEG2 bitmaps. Each makes a bitmap through the
// render handler and defines a bitmap character; data they cannot decode
// defines nothing. One thread.
//
//   JPEGTables            = jpeg tables datastream
//   DefineBits            = id:u16 jpeg image datastream (tables of JPEGTables)
//   DefineBitsJPEG2       = id:u16 jpeg data (own tables)
//   DefineBitsJPEG3       = id:u16 jpeg_size:u32 jpeg data zlib(alpha:u8 * w*h)
//   DefineBitsLossless(2) = id:u16 format:u8 width:u16 height:u16
//                           [colour_table_size:u8 when format 3] zlib(pixels)
#pragma once

class movie_def_impl;
class movie_definition_sub;
class swf_stream;

// Inflates one zlib stream that lies inside in's open tag into size bytes at
// buffer, reading the tag's bytes straight from the file in blocks and
// leaving the file right after the stream. Inflating is charged to the
// operation's work meter as it goes. False when zlib cannot start or end,
// the meter stops, or the stream, corrupt, short or running past the tag,
// does not fill the buffer: a few bytes must not stand for a large bitmap
// of nothing.
bool inflate_wrapper(swf_stream* in, void* buffer, int size);

void jpeg_tables_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_jpeg_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_jpeg2_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_jpeg3_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_lossless_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// For a top-level movie's DefineBitsJPEG2 while a replace picture is set:
// the picture (24-bit BMP or JPEG) becomes the bitmap and sets the frame
// size and the replace picture size.
void define_replace_img_loader(swf_stream* in, int tag_type, movie_def_impl* m);
