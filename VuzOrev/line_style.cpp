/*
 * Reads line styles from a tag and passes them to the render handler. read_line_styles bounds the
 * stored count by the bytes left, then appends and reads each style in turn.
 */
#include "VuzOrev/line_style.h"

#include <cassert>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_log.h"

namespace {

// A width and an RGB colour.
constexpr int k_min_line_style_bytes = 5;

}  // namespace

void line_style::read(swf_stream* in, int tag_type)
{
    m_width = in->read_u16();
    m_color.read(in, tag_type);
}

void line_style::apply(float) const
{
    line_style_color(m_color);
    line_style_width(m_width);
}

void read_line_styles(std::vector<line_style>* styles, swf_stream* in, int tag_type)
{
    assert(styles != nullptr);
    int count = in->read_u8();
    log_msg("rls: lsc = %d\n", count);
    if (count == 0xFF) {
        count = in->read_u16();
        log_msg("rls: lsc2 = %d\n", count);
    }
    count = records_that_fit(in, count, k_min_line_style_bytes);
    work_meter& work = current_work();
    // Both charges come before the style is added; when either is refused, the styles already read
    // stay in the list.
    for (int i = 0; i < count && work.charge(k_read_line_style_turns) && current_page_budget().take(sizeof(line_style));
         ++i) {
        styles->push_back(line_style());
        styles->back().read(in, tag_type);
    }
}
