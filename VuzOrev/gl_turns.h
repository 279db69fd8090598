// What GL does with what a frame hands it, in the work meter's turns: the
// CPU time of the cheapest turn, a step of a walk over a list, 2.5-2.9 ns
// in the runs below on repro-300000-text-records-in-a-missing-font-at-
// 1000-depths, whose frame runs its meter's 2^27 turns. Counted over every
// thread of the process: on llvmpipe, the slowest GL the engine draws
// with, the drawing thread validates state, shades vertices, sets up and
// bins primitives and uploads textures, and llvmpipe's own threads fill
// them in. Measured in a Release build on llvmpipe at 2048 x 1536 on a
// shared machine (load 5-45), each on the page named beside it: the least
// process CPU of a first frame over four or five runs, less an empty
// page's (0.33-0.37 s of GL set-up), over what the frame handed GL. A
// first frame costs the most, a change of state up to ten times what it
// costs later, as llvmpipe faults in the memory it copies state and
// vertices to, and its first draws most of all: where a frame stopped at
// its share cost more a unit than the whole frame did, that figure is
// taken.
#pragma once

// A draw call whose state is the last one's: the vertices copied into the
// driver's stream buffer, the draw validated, and the thread's CPU clock
// read (a system call here, 1.7-2.2 us).
// repro-255-sprites-of-255-squares-alike: 65,026 draws, 0.77 s (11 us;
// 6 us in later frames); repro-shape-of-2000-squares-of-their-own-colours-
// at-255-depths: 510,001 draws, 3.1 s (6 us).
constexpr double k_draw_call_turns = 2500;
// A uniform value (all of them the vertex stage's) or the line width
// changed before a draw call.
// repro-255-sprites-of-255-squares-changing-colour: 48,710 changes, 0.06 s
// more than the squares alike (1.3 us).
constexpr double k_state_change_turns = 500;
// A new state of the fragment stage before a draw call, which llvmpipe
// copies whole: another texture bound, or the stencil and colour writes
// switched into or out of a mask. Measured again on first frames at load
// 8-12, less the first frame of a page of one square (0.11-0.30 s of the
// drawing thread, 0.49-0.67 s of the process):
// repro-255-sprites-of-255-squares-of-two-pictures-in-turn: 1,020 new
// states in 0.53-0.76 s of the drawing thread (280-650 us a state over
// the process); repro-100-mask-changes-at-300-depths: 983 in 0.46-0.69 s
// (300-460 us). Later frames cost about as much (0.23-0.49 s).
constexpr double k_fragment_state_turns = 80000;
// A glyph's coverage texture bound, a new fragment state of the quad path:
// a page of 64 fonts of DejaVu Sans outlines writing 12 glyphs of each at
// 9 sizes from their coverage textures, as
// repro-64-fonts-of-12-glyphs-at-9-sizes does with its own (6,912 glyphs,
// 6,500 binds), took 0.54 s of the drawing thread in a first frame more
// than the same glyphs of one font (83 us a bind), 0.22 s more later.
constexpr double k_glyph_texture_turns = 20000;
// A segment of a line set up on the drawing thread, on llvmpipe's line
// path.
// repro-100000-short-segments-at-20-depths: 2 million segments, 2.5 s of
// the drawing thread in a whole first frame (1.25 us), the first 134,000
// in 1.06 s (8 us).
constexpr double k_line_segment_turns = 1000;
// A vertex shaded and set up.
// repro-comb-of-20000-teeth-2-pixels-high-at-120-depths: 14.4 million
// vertices (with 2.4 million triangles of 7.4 million pixels of span) in
// 1.26 s of a whole first frame (87 ns), the first 2.7 million in 1.2-1.3
// s (450 ns), as llvmpipe maps fresh memory for each draw's vertices.
constexpr double k_vertex_turns = 100;
// A triangle with an area set up and binned on the drawing thread, its
// state and coefficients stored for the rasteriser.
// repro-star-of-1500-full-screen-chords: a strip of 293,600 vertices
// making 259,000 triangles of a few pixels drew in 0.59-0.87 s of the
// drawing thread in a first frame at load 13-45 (0.32-0.49 s later): 2
// us a triangle beside its vertex; most of the 2.4 million triangles of
// repro-comb-of-20000-teeth-2-pixels-high-at-120-depths cover no pixel
// centre and cost far less.
constexpr double k_triangle_turns = 500;
// A pixel of a triangle's width plus height: the blocks along its edges
// that the rasteriser walks, whatever the pixels it covers.
// repro-comb-of-2000-teeth-across-the-stage-at-60-depths: 369 million
// pixels of span beside 94 million covered, 10.3 s.
constexpr double k_span_turns = 9;
// A pixel of a line segment's width plus height, on llvmpipe's line path:
// a pixel-wide segment across the screen costs ten times its pixels.
// repro-2000-full-screen-hairline-segments-at-10-depths: 72 million pixels
// of span beside 51 million covered, 5.1 s.
constexpr double k_line_span_turns = 22;
// A pixel filled and blended, of a triangle or of a line.
// repro-72-full-screen-wide-segments-at-8-depths: 413 million pixels,
// 6.5-7.1 s (16-17 ns).
constexpr double k_pixel_turns = 6;
// A pixel of a bitmap or gradient fill, which samples its texture.
// repro-picture-filling-the-stage-at-8-depths: 25 million pixels, 0.69 s.
constexpr double k_textured_pixel_turns = 10;
// A pixel of a glyph, which samples its coverage texture between two mip
// levels.
// repro-text-of-2500000-zero-bit-glyphs-at-50-depths: 15 million pixels,
// 0.64-0.97 s of a first frame (43-65 ns).
constexpr double k_glyph_pixel_turns = 24;
// A stencil pixel cleared.
// repro-300-corner-to-corner-masks-over-a-square-each: 941 million pixels,
// 1.2-1.5 s.
constexpr double k_stencil_pixel_turns = 0.5;
// A texture made: its name, its storage and its first draw, beside what
// its storage and its texels cost.
// repro-1000-gradients-each-a-texture-of-its-own: 1,000 textures of 256 x 1
// made in a first frame, 0.11-0.13 s of the process more than the same
// squares filled with two gradients in turn (repro-1000-squares-of-two-
// gradients-in-turn), which bind a texture for each as well (110-130 us).
constexpr double k_texture_turns = 30000;
// A byte of a new texture's storage, which llvmpipe clears in memory the
// process first faults in (faults cost 20-30 us a page on a busy machine
// here).
// repro-12-flat-4096-square-jpegs-one-a-frame: the first frame, whose
// texture of 64 MB is new, 0.27-0.62 s of the drawing thread more than
// each later frame, which decodes its picture into the texture it takes
// over (4-9 ns a byte).
constexpr double k_texture_byte_turns = 1.25;
// A texel uploaded: RGB or RGBA, converted to the driver's layout.
// repro-12-flat-4096-square-jpegs-one-a-frame: each frame after the first,
// 16.8 million texels decoded and uploaded, 0.05-0.07 s of the drawing
// thread, of which decoding is charged 17 million turns (under 4 ns a
// texel).
constexpr double k_texel_turns = 1;
// A coverage texel uploaded, a byte, with its share of the mip chain
// halved on the drawing thread.
// repro-text-of-1000-distinct-full-glyphs: 4.5 million texels in 68
// textures, within the first frame's spread, under 0.05 s.
constexpr double k_coverage_texel_turns = 2;
