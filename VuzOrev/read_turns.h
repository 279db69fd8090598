// What the turns of the loops that read a page cost beside the cheapest (a
// few bytes compared or a pixel copied: about 4 ns of a Release build), as
// they charge the work meter of the operation under way
// (engine_context.h): measured in a Release build on pages that each spend
// one loop, so that the reading's cap stands for about the same time
// whichever loop fills it.
#pragma once

#include <cstdint>

// A tag opened, handed to its reader and closed (what the reader does
// inside is charged there).
constexpr int64_t k_read_tag_turns = 12;
// An object made and entered into the engine context's sets.
constexpr int64_t k_read_object_turns = 80;
// A frame's list of control tags made.
constexpr int64_t k_read_frame_turns = 1;
// A byte of a string.
constexpr int64_t k_read_string_byte_turns = 6;
// Inflating: a compressed byte read (blocks that yield nothing are read and
// decoded all the same) and an inflated byte delivered.
constexpr int64_t k_read_inflated_byte_turns = 1;
constexpr int64_t k_read_compressed_byte_turns = 2;
// Decoding a JPEG, measured on full-HD pictures of ffmpeg's test source,
// flat and with noise at q2 (71 KB to 2.4 MB), sequential and made
// progressive by jpegtran, 4:2:0 and 4:4:4 (11 to 115 ms; each within a
// fifth of its charge). A column of the image in a row of blocks a scan
// reads (decoded into coefficients), and in a row put out (transformed and
// converted).
constexpr int64_t k_read_jpeg_scan_column_turns = 3;
constexpr int64_t k_read_jpeg_column_turns = 1;
// Bytes a JPEG's source hands the decoder while it reads headers, which
// may find markers in each few of them (a comment hopping over the rest of
// the data); and a byte of entropy-coded data decoded, which costs more in
// progressive data (each of its scans refines the coefficients of every
// block it covers).
constexpr int64_t k_read_jpeg_source_bytes_per_turn = 4;
constexpr int64_t k_read_jpeg_sequential_byte_turns = 3;
constexpr int64_t k_read_jpeg_progressive_byte_turns = 9;
// A pixel converted into a bitmap.
constexpr int64_t k_read_pixel_turns = 2;
// A shape record, whatever it holds.
constexpr int64_t k_read_shape_record_turns = 6;
// A fill style, a line style, a gradient's record.
constexpr int64_t k_read_fill_style_turns = 12;
constexpr int64_t k_read_line_style_turns = 8;
constexpr int64_t k_read_gradient_record_turns = 4;
// A texel of a gradient baked and handed to the render handler, and a
// ratio's colour found along the records.
constexpr int64_t k_read_gradient_texel_turns = 4;
// A text record and a glyph of a glyph record.
constexpr int64_t k_read_text_record_turns = 6;
constexpr int64_t k_read_text_glyph_turns = 2;
// A font's glyph offset (with the room its glyph takes), a glyph made (its
// outline's records are charged as they are read), an advance with its
// bounds, an entry of the code or kerning map.
constexpr int64_t k_read_glyph_offset_turns = 20;
constexpr int64_t k_read_glyph_turns = 40;
constexpr int64_t k_read_advance_turns = 4;
constexpr int64_t k_read_map_entry_turns = 20;
// Glyph textures: a glyph met (its outline looked up), an edge of an
// outline compared with one of the same hash, a row of a trapezoid
// rasterised, a pixel of a glyph image (filtered down, cleared, hashed), a
// rectangle or anchor checked while packing; bytes set, copied or compared
// in bulk for a turn.
constexpr int64_t k_read_font_glyph_turns = 16;
constexpr int64_t k_read_outline_compare_turns = 4;
constexpr int64_t k_read_raster_row_turns = 4;
constexpr int64_t k_read_glyph_pixel_turns = 2;
constexpr int64_t k_read_packing_check_turns = 1;
constexpr int64_t k_read_bulk_bytes_per_turn = 16;
