// What drawing one frame may cost the engine: the edges it tessellates and
// draws and the glyphs it draws, capped far above what a real page needs,
// so that a small page repeating a large outline, a long text or a mask
// over many objects cannot hold the drawing thread for seconds. Each frame
// starts afresh (begin_display); shapes and text charge what they are about
// to do and draw nothing once the frame cannot afford it, so a frame is
// drawn up to the depth where its budget ran out. The frame's work meter
// counts the turns of the drawing loops beside. Cuts are noted on the
// page's note, which the host takes once a page. One per engine context;
// one thread.
#pragma once

#include <cstdint>

#include "VuzOrev/page_note.h"
#include "VuzOrev/swf_rect.h"
#include "VuzOrev/work_meter.h"

class frame_budget
{
public:
    // Edges: segments tessellated, vertices drawn, a draw call as
    // k_edges_per_call of them, and each k_tile_side screen pixels that
    // triangles and lines span (a rasteriser walks their bounds).
    static constexpr int64_t k_max_edges = int64_t(4) << 20;
    static constexpr int64_t k_edges_per_call = 64;
    static constexpr int k_tile_side = 64;
    // Screen pixels covered, masks, glyphs and stencil clears included,
    // each counted where it lands on the viewport: eight times the
    // viewport, and no less than eight 2048 x 1536 pages, which a software
    // rasteriser fills in about a second; a real page covers its area a few
    // times, whatever the screen.
    static constexpr double k_max_coverage = 8;
    static constexpr double k_min_viewport_pixels = 2048.0 * 1536;
    // A pixel that samples a glyph texture, in pixels of a flat fill.
    static constexpr double k_texel_weight = 4;
    // Eight pages of dense text.
    static constexpr int64_t k_max_glyphs = int64_t(16) << 10;

    // The CPU time a frame may take in a Release build.
    static constexpr double k_max_cpu_seconds = work_meter::k_max_cpu_seconds;

    // The note outlives the budget.
    explicit frame_budget(page_note* note);
    frame_budget(const frame_budget&) = delete;
    frame_budget& operator=(const frame_budget&) = delete;

    // What a rectangle of the stage covers on the screen, in pixels: the
    // area of its part inside the viewport, and that part's width plus
    // height (what a rasteriser walks for each triangle over it).
    struct screen_part
    {
        double pixels = 0;
        double span = 0;
    };

    // A frame starts, and its meter with it: the stage rectangle `stage`
    // (twips) drawn onto a viewport of width x height pixels.
    void start_frame(int viewport_width, int viewport_height, const swf_rect& stage);
    // The part of bounds (stage twips) that lands on the viewport; before
    // any frame, the whole of it at one pixel a 20 twips.
    screen_part on_screen(const swf_rect& bounds) const;
    // Counts what is about to be done; false once the frame is cut (noted
    // the first time), and then for the rest of the frame.
    bool take_edges(int64_t count);
    bool take_draw(int64_t edges, double pixels);
    bool take_glyphs(int64_t count);
    bool is_cut() const { return m_cut || m_work.is_stopped(); }
    work_meter& work() { return m_work; }
    // Keeps the first reason met on the page; reasons are string literals.
    void note(const char* reason) { m_note->note(reason); }

private:
    int64_t m_edges = 0;
    int64_t m_glyphs = 0;
    double m_pixels = 0;
    double m_max_pixels = k_max_coverage * k_min_viewport_pixels;
    // The stage's visible rectangle and the screen pixels a twip spans.
    swf_rect m_stage;
    double m_pixels_per_twip_x = 1.0 / 20;
    double m_pixels_per_twip_y = 1.0 / 20;
    bool m_cut = false;
    page_note* m_note;
    work_meter m_work;

    bool cut(const char* reason);
    bool take(int64_t& taken, int64_t count, int64_t limit, const char* reason);
};
