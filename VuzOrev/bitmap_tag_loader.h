// The loaders of the bitmap tags: JPEG tables and the three JPEG bitmap
// forms, the zlib-packed lossless bitmaps, and the host picture that stands
// for a page's DefineBitsJPEG2 bitmaps. A JPEG or lossless bitmap is kept
// coded, its header checked, and decoded when it is shown (picture_source);
// the host picture is decoded at once. Each defines a bitmap character over
// a bitmap made through the render handler; data they cannot take defines
// nothing. One thread.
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

void jpeg_tables_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_jpeg_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_jpeg2_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_jpeg3_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
void define_bits_lossless_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m);
// For a top-level movie's DefineBitsJPEG2 while a replace picture is set:
// the picture (24-bit BMP or JPEG) becomes the bitmap and sets the frame
// size and the replace picture size.
void define_replace_img_loader(swf_stream* in, int tag_type, movie_def_impl* m);
