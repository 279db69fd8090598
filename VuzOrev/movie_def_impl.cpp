/*
 * Turns a SWF file into id dictionaries and a frame playlist, and creates the root that plays
 * them. read checks the header and stage, then read_tags passes each tag to its loader together
 * with this definition. A refusal raised by a loader or by the page budget takes effect once the
 * current tag is closed, and m_refusal keeps the first reason. read_only_tag walks a file's tags
 * in the same way but runs no loaders.
 */
#include "VuzOrev/movie_def_impl.h"

#include <cassert>
#include <cmath>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_tag_loader.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/fontlib.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/show_bitmap.h"
#include "VuzOrev/sprite_instance.h"
#include "VuzOrev/swf_header_reader.h"
#include "VuzOrev/tag_loader.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_log.h"

namespace {

// Uses find because operator[] would insert a null entry for an unknown id.
template <typename Value>
Value* find_or_null(const std::map<int, Value*>& dictionary, int id)
{
    const auto at = dictionary.find(id);
    return at != dictionary.end() ? at->second : nullptr;
}

}  // namespace

// The id dictionaries hold plain pointers and nothing is deleted here; the fills and show_bitmap
// tags made below are registered in the engine context's sets.
movie_def_impl::~movie_def_impl() = default;

bool movie_def_impl::read(vz_file* in)
{
    // A reason left by an earlier call would make this one fail before its first tag.
    m_refusal = nullptr;
    swf_header_reader header(in);
    if (!header.is_swf()) {
        log_msg("error: movie_def_impl::read() -- file does not start with a SWF header!\n");
        refuse_file("not SWF");
        return false;
    }
    m_version = header.get_version();
    log_msg("version = %d, file_length = %d\n", m_version, static_cast<int>(header.get_file_length()));
    // Readers go back within their tags (JPEG decoders read ahead of theirs).
    if (!header.hold_body_in_memory()) {
        refuse_file("a compressed body larger than the page's bytes can hold");
        return false;
    }

    header.read_frame_header();
    m_frame_size = header.get_frame_size();
    m_frame_rate = header.get_frame_rate();
    m_playlist.reset(header.get_frame_count());
    // A stage without area and a timeline without frames cannot be played.
    if (!(m_frame_size.get_x_max() > m_frame_size.get_x_min() && m_frame_size.get_y_max() > m_frame_size.get_y_min()))
        refuse_file("a stage of zero or negative size");

    // A stage refused above skips the tags altogether.
    bool read = m_refusal == nullptr && read_tags(header.stream(), header.get_end_position());
    // Tested only after a successful read, so that a failure among the tags keeps its own reason.
    if (read && m_playlist.frame_count() == 0) {
        refuse_file("no frames");
        read = false;
    }
    m_jpeg_tables = std::string();
    m_has_jpeg_tables = false;
    return read;
}

bool movie_def_impl::read_tags(swf_stream* in, int end_pos)
{
    while (in->get_position() < end_pos) {
        if (get_render_handler() == nullptr) {
            log_msg("error: vorne Render not ready (parse)\n");
            return false;
        }
        if (tag_limit_reached(in)) {
            refuse_file(k_too_many_tags);
            return false;
        }
        if (!current_work().charge(k_read_tag_turns)) {
            refuse_file(current_work().get_stop_reason());
            return false;
        }
        const int tag_type = in->open_tag();
        if (tag_type < 0) {
            log_msg("error: the data ends before the file does\n");
            return false;
        }
        log_msg("tag_type = %d\n", tag_type);
        if (tag_type == 1) {
            m_playlist.show_frame();
        } else if (tag_type == 21 && get_replace_img() != nullptr) {
            // Tested before the general lookup, so the replacement loader wins for tag 21 while a
            // replacement image is set.
            define_replace_img_loader(in, tag_type, this);
        } else if (loader_function loader = get_loader_by_tag_type(tag_type)) {
            loader(in, tag_type, this);
        } else {
            log_msg("*** no tag loader for type %d\n", tag_type);
            dump_tag_bytes(in);
            // The skip should have landed on the tag's end; falling short means the stream could
            // not get there.
            if (in->get_position() < in->get_tag_end_position()) {
                log_msg("error: dump_tag_bytes\n");
                in->close_tag();
                return false;
            }
        }
        // Taken while the tag is still open, because the end position belongs to the open tag.
        const int tag_end = in->get_tag_end_position();
        in->close_tag();
        // Loaders return nothing that is looked at here, so a budget spent inside one is noticed
        // at this point.
        if (current_page_budget().is_spent())
            refuse_file(current_page_budget().get_spent_reason());
        if (m_refusal != nullptr)
            return false;
        // An end tag before the end of the file stops the loop but still counts as success,
        // keeping what was read; read_only_tag returns -1 in the same case.
        if (tag_type == 0 && tag_end != end_pos) {
            log_msg("hit stream-end tag, but not at the end of the file yet; stopping for safety\n");
            break;
        }
    }
    return true;
}

int movie_def_impl::get_width() const
{
    // Sizes are in twips, 20 to a pixel, and a partial pixel rounds up: 11001 twips is 550.05
    // pixels and gives 551.
    return static_cast<int>(std::ceil(m_frame_size.width() / 20.0f));
}

int movie_def_impl::get_height() const
{
    return static_cast<int>(std::ceil(m_frame_size.height() / 20.0f));
}

movie_interface* movie_def_impl::create_instance()
{
    // The timeline takes the root in its constructor, so the root is made first and told of its
    // timeline afterwards.
    movie_root* root = new movie_root(this);
    sprite_instance* main_timeline = new sprite_instance(this, root, nullptr, -1);
    main_timeline->set_name("_root");
    root->set_root_movie(main_timeline);
    return root;
}

void movie_def_impl::generate_font_bitmaps()
{
    std::vector<font_def*> fonts;
    get_owned_fonts(&fonts);
    fontlib_generate_font_bitmaps(fonts, this);
}

void movie_def_impl::get_owned_fonts(std::vector<font_def*>* fonts) const
{
    for (const auto& entry : m_fonts) {
        // The dictionary can hold fonts that belong to another movie; those are left out.
        if (entry.second->get_owning_movie() == this)
            fonts->push_back(entry.second);
    }
}

bitmap_info* movie_def_impl::get_bitmap_info(int index) const
{
    assert(index >= 0 && index < get_bitmap_count());
    return m_bitmap_list[static_cast<size_t>(index)];
}

const std::vector<execute_tag*>& movie_def_impl::get_playlist(int frame) const
{
    return m_playlist.frame(frame);
}

character_def* movie_def_impl::get_character_def(int id)
{
    return find_or_null(m_characters, id);
}

void movie_def_impl::add_character(int id, character_def* c)
{
    assert(c != nullptr);
    // A repeated id replaces the earlier pointer without deleting its object.
    m_characters[id] = c;
}

void movie_def_impl::add_font(int id, font_def* f)
{
    assert(f != nullptr);
    m_fonts[id] = f;
}

font_def* movie_def_impl::get_font(int id)
{
    return find_or_null(m_fonts, id);
}

void movie_def_impl::add_execute_tag(execute_tag* tag)
{
    assert(tag != nullptr);
    m_playlist.add(tag);
}

void movie_def_impl::set_jpeg_tables(std::string tables)
{
    m_jpeg_tables = std::move(tables);
    // A separate flag lets an empty table string still count as set.
    m_has_jpeg_tables = true;
}

bitmap_character_def* movie_def_impl::get_bitmap_character(int id)
{
    return find_or_null(m_bitmap_characters, id);
}

void movie_def_impl::add_bitmap_character(int id, bitmap_character_def* ch)
{
    assert(ch != nullptr);
    // Stored before the fill is requested, so that a fill created below finds this definition.
    m_bitmap_characters[id] = ch;
    bitmap_info* bi = ch->get_bitmap_info();
    // A replace picture that could not be used leaves its character empty.
    if (bi != nullptr)
        add_bitmap_info(bi);
    // The fill may already exist, created when something asked for this id before the bitmap was
    // defined; set_bitmap_info then supplies its picture. The cast holds because
    // get_bitmap_fill_character creates nothing but bitmap_character objects.
    bitmap_character* fill = static_cast<bitmap_character*>(get_bitmap_fill_character(id));
    fill->set_bitmap_info(bi);
    current_page_budget().take_object(sizeof(show_bitmap));
    show_bitmap* tag = new show_bitmap(fill, bi);
    get_engine_context()->m_all_execute_tag.insert(tag);
    add_execute_tag(tag);
}

bitmap_character_def* movie_def_impl::get_bitmap_fill_character(int id)
{
    // A reference into the map: the first request inserts null, and the assignment below stores
    // the new fill there. Later requests get the same pointer, so earlier holders see a bitmap
    // that is set afterwards.
    bitmap_character*& fill = m_bitmap_fill_characters[id];
    if (fill == nullptr) {
        bitmap_character_def* defined = get_bitmap_character(id);
        current_page_budget().take_object(sizeof(bitmap_character));
        fill = defined != nullptr ? new bitmap_character(defined->get_bitmap_info()) : new bitmap_character();
        get_engine_context()->m_all_bitmap_character.insert(fill);
    }
    return fill;
}

bitmap_info* movie_def_impl::get_gradient_bitmap(const std::string& key)
{
    const auto at = m_gradient_bitmaps.find(key);
    return at != m_gradient_bitmaps.end() ? at->second : nullptr;
}

void movie_def_impl::add_gradient_bitmap(const std::string& key, bitmap_info* bi)
{
    assert(bi != nullptr);
    current_page_budget().take_object(static_cast<int64_t>(key.size()));
    m_gradient_bitmaps[key] = bi;
    add_bitmap_info(bi);
}

void movie_def_impl::refuse_file(const char* reason)
{
    log_msg("error: movie refused: %s\n", reason);
    current_page_budget().refuse(reason);
    // Later refusals are still logged and passed to the page budget, but the first reason stays.
    if (m_refusal == nullptr)
        m_refusal = reason;
}

void movie_def_impl::dump_tag_bytes(swf_stream* in)
{
    in->set_position(in->get_tag_end_position());
}

// Returns the number of tags divided by 20, rounded down, or -1 on failure: 45 tags give 2 and 19
// give 0. The positions are written only on success, and either pointer may be null.
int movie_def_impl::read_only_tag(vz_file* in, int* end_file_pos, int* end_stream_pos)
{
    swf_header_reader header(in);
    if (!header.is_swf())
        return -1;
    header.read_frame_header();
    swf_stream* stream = header.stream();
    const int end_pos = header.get_end_position();
    int count = 0;
    while (stream->get_position() < end_pos) {
        if (tag_limit_reached(stream)) {
            current_page_budget().refuse(k_too_many_tags);
            return -1;
        }
        // The meter notes why it stopped.
        if (!current_work().charge(k_read_tag_turns))
            return -1;
        const int tag_type = stream->open_tag();
        if (tag_type < 0)
            return -1;
        if (tag_type != 1) {
            dump_tag_bytes(stream);
            if (stream->get_position() < stream->get_tag_end_position())
                return -1;
        }
        ++count;
        // Saved before close_tag for the same reason as in read_tags.
        const int tag_end = stream->get_tag_end_position();
        stream->close_tag();
        if (tag_type == 0 && tag_end != end_pos)
            return -1;
    }
    // Taken before close_body, while the stream still has its body to read from.
    const int stream_pos = stream->get_position();
    // Closing the inflater gives back its read-ahead, so a compressed file
    // is measured to the end of its data like a plain one.
    header.close_body();
    if (end_file_pos != nullptr)
        *end_file_pos = in->get_position();
    if (end_stream_pos != nullptr)
        *end_stream_pos = stream_pos;
    return count / 20;
}

int movie_def_impl::count_movie_mem_tag(void* data, int len)
{
    vz_file file(vz_file::memory_buffer, len, data);
    return read_only_tag(&file, nullptr, nullptr);
}
