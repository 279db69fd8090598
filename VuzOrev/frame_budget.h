// What drawing one frame may cost the engine. Shapes, text and masks
// charge what they hand GL, as what GL will do with it (gl_turns.h), each
// kind of work to a share of its own, so that the work GL runs out of is
// the one noted. Draw calls with their changes of state, vertices and
// triangles cost the drawing thread: they count to the frame's work meter
// beside the turns of the drawing loops, and to their share, which is
// smaller. The pixels each primitive covers on the viewport and the
// blocks along its edges cost the rasteriser's threads: their share is a
// few times the viewport's pixels. The textures a frame makes (pictures
// decoded, gradients and glyphs uploaded) charge its meter as they are
// made, which they may lift beyond its own work up to what a frame making
// the largest picture may take, no further. The glyphs a frame draws are
// capped apart. Each frame starts afresh (begin_display); what
// is charged and cannot be afforded is not drawn, nor is anything after
// it, so a frame is drawn up to the depth where its budget ran out. Cuts
// are noted on the page's note, which the host takes once a page. One per
// engine context; one thread.
#pragma once

#include <cstdint>

#include "VuzOrev/page_note.h"
#include "VuzOrev/swf_point.h"
#include "VuzOrev/swf_rect.h"
#include "VuzOrev/work_meter.h"

class swf_matrix;

class frame_budget
{
public:
    // The drawing thread's work a frame may hand GL: half the frame's
    // work, the rest for the drawing loops. On a busy machine a first
    // frame's GL work takes up to five times its turns' time, as llvmpipe
    // faults in the memory it copies state to.
    static constexpr int64_t k_max_gl_turns = work_meter::k_max_turns / 2;
    // The rasteriser's: the pixels of eight times the viewport, and no
    // less than of eight 2048 x 1536 pages; a real page covers its area a
    // few times, whatever the screen.
    static constexpr double k_max_coverage = 8;
    static constexpr double k_min_viewport_pixels = 2048.0 * 1536;
    // Four pages of dense text: fewer than the draw calls GL's share
    // holds, a glyph being one.
    static constexpr int64_t k_max_glyphs = int64_t(8) << 10;
    // What the textures a frame makes may add to its work, in turns and in
    // CPU time: what making a picture of the largest size whole takes (a
    // new texture, its decoding and its texels: 200 million turns for a
    // 4096 x 4096 lossless picture), so that a frame makes any picture
    // whole that its time holds, beside its own work; and no more than
    // takes the frame's CPU time to 0.9 s: the clock is read between pieces
    // and draw calls, and the last one may run on past it, within the
    // second a frame is allowed. A picture is made a piece at a time, over
    // as many frames as it takes.
    static constexpr int64_t k_max_granted_turns = 3 * work_meter::k_max_turns;
    static constexpr double k_max_granted_cpu_seconds = 0.15;
    // The largest piece of a picture's making a frame takes on: a new
    // texture of the largest size (84 million turns) beside some of its own
    // work. A picture with a larger piece is never made.
    static constexpr int64_t k_max_making_piece_turns = 2 * work_meter::k_max_turns;

    // The CPU time a frame may take in a Release build.
    static constexpr double k_max_cpu_seconds = work_meter::k_max_cpu_seconds;

    // The kinds of work handed GL, each with its share and the reason
    // noted when it runs out: of kinds sharing a share, the one that took
    // the most of it.
    enum gl_work
    {
        gl_calls,
        gl_edges,
        gl_pixels,
    };

    // The note outlives the budget.
    explicit frame_budget(page_note* note);
    frame_budget(const frame_budget&) = delete;
    frame_budget& operator=(const frame_budget&) = delete;

    // What a rectangle or a line of the stage covers on the screen, in
    // pixels: the area of its part inside the viewport, and that part's
    // width plus height (what a rasteriser walks along its edges).
    struct screen_part
    {
        double pixels = 0;
        double span = 0;
    };

    // A frame starts, and its meter with it: the stage rectangle `stage`
    // (twips) drawn onto a viewport of width x height pixels.
    void start_frame(int viewport_width, int viewport_height, const swf_rect& stage);
    // The widest line GL draws, in pixels (none wider is charged).
    void set_widest_line(float pixels) { m_widest_line = pixels; }
    // The part of the viewport on the surface GL draws into, in viewport
    // pixels from its top left: GL fills no pixel outside it, so a viewport
    // larger than the surface (a zoomed page) is charged, and given pixels
    // to cover, for that part alone.
    void set_visible(const swf_rect& part);
    // The part of bounds (stage twips) that lands on the viewport; before
    // any frame, the whole of it at one pixel a 20 twips.
    screen_part on_screen(const swf_rect& bounds) const;
    // The width GL draws a line of width_twips under m with, in pixels: at
    // the matrix's scale, no thinner than a pixel and no wider than GL
    // draws.
    float line_width(float width_twips, const swf_matrix& m) const;
    // What a segment from a to b (stage twips) drawn width pixels wide
    // covers on the viewport.
    screen_part segment_on_screen(const swf_point& a, const swf_point& b, float width) const;
    // What the triangle a, b, c (stage twips) covers on the viewport: no
    // more pixels than its own area, nor than its box's part there.
    screen_part triangle_on_screen(const swf_point& a, const swf_point& b, const swf_point& c) const;

    // Counts turns of GL work about to be done; false once the frame is
    // cut (noted the first time), and then for the rest of the frame.
    bool take_gl(gl_work work, double turns);
    bool take_glyphs(int64_t count);
    bool is_cut() const { return m_cut || m_work.is_stopped(); }
    work_meter& work() { return m_work; }
    // Keeps the first reason met on the page; reasons are string literals.
    void note(const char* reason) { m_note->note(reason); }

private:
    // What a share may take on the floor's viewport and in this frame,
    // and has taken.
    struct share
    {
        double granted = 0;
        double limit = 0;
        double taken = 0;
    };
    // The drawing thread's calls and edges, the pixels.
    share m_shares[2];
    // What each kind has taken of its share this frame.
    double m_taken[3] = {0, 0, 0};
    int64_t m_glyphs = 0;
    // The stage's visible rectangle and the screen pixels a twip spans.
    swf_rect m_stage;
    double m_pixels_per_twip_x = 1.0 / 20;
    double m_pixels_per_twip_y = 1.0 / 20;
    float m_widest_line;
    bool m_cut = false;
    page_note* m_note;
    work_meter m_work;

    bool cut(const char* reason);
    // Screen pixels a stage twip spans, the larger of the two directions.
    double pixels_per_twip() const;
    static int share_of(gl_work work) { return work == gl_pixels ? 1 : 0; }
};
