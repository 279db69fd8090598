// What drawing one frame may cost the engine: the edges it tessellates and
// draws and the glyphs it draws, capped far above what a real page needs,
// so that a small page repeating a large outline, a long text or a mask
// over many objects cannot hold the drawing thread for seconds. Each frame
// starts afresh (begin_display); shapes and text charge what they are about
// to do and draw nothing once the frame cannot afford it, so a frame is
// drawn up to the depth where its budget ran out. The first cut of a page is
// kept for the host's log and handed out once. One per engine context; one
// thread.
#pragma once

#include <cstdint>

class frame_budget
{
public:
    // Edges: segments tessellated, vertices drawn, a draw call as
    // k_edges_per_call of them, and each k_tile_side screen pixels that
    // triangles and lines span (a rasteriser walks their bounds).
    static constexpr int64_t k_max_edges = int64_t(4) << 20;
    static constexpr int64_t k_edges_per_call = 64;
    static constexpr int k_tile_side = 64;
    // Screen pixels covered, masks and glyphs included: eight times the
    // viewport, and no less than eight 2048 x 1536 pages, which a software
    // rasteriser fills in about a second; a real page covers its area a few
    // times, whatever the screen.
    static constexpr double k_max_coverage = 8;
    static constexpr double k_min_viewport_pixels = 2048.0 * 1536;
    // A pixel that samples a glyph texture, in pixels of a flat fill.
    static constexpr double k_texel_weight = 4;
    // Eight pages of dense text.
    static constexpr int64_t k_max_glyphs = int64_t(16) << 10;

    // A frame drawn into a viewport of that many pixels starts.
    void start_frame(double viewport_pixels);
    // Counts what is about to be done; false once the frame is cut (noted
    // the first time), and then for the rest of the frame.
    bool take_edges(int64_t count);
    bool take_draw(int64_t edges, double pixels);
    bool take_glyphs(int64_t count);
    bool is_cut() const { return m_cut; }
    // Keeps the first reason met on the page; reasons are string literals.
    void note(const char* reason);
    // The page's first cut, once; null before it and after it was taken.
    const char* take_note();

private:
    int64_t m_edges = 0;
    int64_t m_glyphs = 0;
    double m_pixels = 0;
    double m_max_pixels = k_max_coverage * k_min_viewport_pixels;
    bool m_cut = false;
    const char* m_note = nullptr;
    bool m_note_taken = false;

    bool cut(const char* reason);
    bool take(int64_t& taken, int64_t count, int64_t limit, const char* reason);
};
