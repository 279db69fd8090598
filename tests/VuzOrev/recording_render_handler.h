// A render handler for the engine's tests: it draws nothing and records the
// calls the engine makes, one short line each ("begin_submit_mask",
// "draw_vectors 6", "display <name>" from TestBox). Bitmaps it makes enter
// the current engine context like a real handler's, and keep an exact copy
// of the image they were made from.
#pragma once

#include <string>
#include <vector>

#include "VuzOrev/render_handler.h"

class RecordingRenderHandler : public render_handler
{
public:
    // Forgets what was recorded.
    void Clear() { m_calls.clear(); }
    void Record(const std::string& call) { m_calls.push_back(call); }
    const std::vector<std::string>& Calls() const { return m_calls; }

    bitmap_info* create_bitmap_info_empty() override;
    bitmap_info* create_bitmap_info_alpha(int width, int height, uint8_t* data) override;
    bitmap_info* create_bitmap_info_rgb(image_rgb* image) override;
    bitmap_info* create_bitmap_info_rgba(image_rgba* image) override;
    void delete_bitmap_info(bitmap_info* bi) override;
    void begin_display(swf_color background, int viewport_x, int viewport_y, int viewport_width, int viewport_height,
                       float x_min, float x_max, float y_min, float y_max) override;
    void end_display() override { Record("end_display"); }
    void set_matrix(const swf_matrix&) override {}
    void set_cxform(const swf_cxform&) override {}
    void set_color(const swf_color&) override {}
    void draw_mesh_strip(const void*, int) override { Record("draw_mesh_strip"); }
    void draw_line_strip(const void*, int, swf_color) override {}
    void fill_style_disable(int) override {}
    void fill_style_color(int, swf_color) override {}
    void fill_style_bitmap(int, const bitmap_info*, const swf_matrix&, bitmap_wrap_mode) override {}
    void line_style_disable() override {}
    void line_style_color(swf_color) override {}
    void line_style_width(float) override {}
    void draw_bitmap(const swf_matrix&, const bitmap_info*, const swf_rect&, const swf_rect&, swf_color) override
    {
        Record("draw_bitmap");
    }
    void draw_vectors(const float* coords, int count) override;
    void draw_rect(float, float, float, float) override {}
    void begin_submit_mask() override { Record("begin_submit_mask"); }
    void end_submit_mask() override { Record("end_submit_mask"); }
    void disable_mask() override { Record("disable_mask"); }
    void set_viewport(int x, int y, int width, int height) override;
    void draw_background(swf_color color, float x_min, float x_max, float y_min, float y_max) override;
    void reset_all_texture() override { Record("reset_all_texture"); }
    void mark_one_texture(int) override {}
    void free_all_texture() override {}

    int m_deleted_bitmaps = 0;

private:
    std::vector<std::string> m_calls;
};
