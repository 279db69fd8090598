/*
 * Maps tag codes to loader functions and holds the loaders for timeline, shape, font, text and
 * sprite tags. ensure_loaders_registered fills the table once, and get_loader_by_tag_type then
 * finds the function for a code. A loader that makes an object counts it in the page budget,
 * enters it in the engine context, reads its body and only then hands it to the definition. A
 * loader may return with part of the body unread, since close_tag moves to the tag's end.
 */
#include "VuzOrev/tag_loader.h"

#include <cassert>
#include <map>
#include <mutex>

#include "VuzOrev/bitmap_tag_loader.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/place_object_2.h"
#include "VuzOrev/remove_object_2.h"
#include "VuzOrev/set_background_color.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/sprite_definition.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/text_character_def.h"
#include "VuzOrev/vz_log.h"

namespace {

// Guards s_tag_loaders, which any thread may read or change. It is not recursive, so a function
// holding it must not call register_tag_loader.
std::mutex s_loaders_lock;
std::map<int, loader_function> s_tag_loaders;
std::once_flag s_loaders_registered;

// Enters a control tag into the context, reads it, and adds it to the frame.
template <typename Tag, typename Read>
void load_control_tag(movie_definition_sub* m, Read read)
{
    // The order matters: the size is counted before the allocation, and the context knows the tag
    // before read runs, so the object is on record whatever the read does. The frame gets it last,
    // already filled in.
    current_page_budget().take_object(sizeof(Tag));
    Tag* tag = new Tag();
    get_engine_context()->m_all_execute_tag.insert(tag);
    read(tag);
    m->add_execute_tag(tag);
}

}  // namespace

void register_tag_loader(int type, loader_function loader)
{
    std::lock_guard<std::mutex> lock(s_loaders_lock);
    s_tag_loaders[type] = loader;
}

void ensure_loaders_registered()
{
    // Runs once per process, so later calls do not undo a replacement made through
    // register_tag_loader. A loader registered for one of these types before the first call is
    // overwritten by it. Where one loader serves several codes, it tells them apart by its
    // tag_type argument.
    std::call_once(s_loaders_registered, [] {
        register_tag_loader(0, end_loader);
        register_tag_loader(2, define_shape_loader);
        register_tag_loader(4, place_object_2_loader);
        register_tag_loader(6, define_bits_jpeg_loader);
        register_tag_loader(8, jpeg_tables_loader);
        register_tag_loader(9, set_background_color_loader);
        register_tag_loader(10, define_font_loader);
        register_tag_loader(11, define_text_loader);
        register_tag_loader(13, define_font_info_loader);
        register_tag_loader(20, define_bits_lossless_2_loader);
        register_tag_loader(21, define_bits_jpeg2_loader);
        register_tag_loader(22, define_shape_loader);
        register_tag_loader(24, null_loader);
        register_tag_loader(26, place_object_2_loader);
        register_tag_loader(28, remove_object_2_loader);
        register_tag_loader(32, define_shape_loader);
        register_tag_loader(33, define_text_loader);
        register_tag_loader(35, define_bits_jpeg3_loader);
        register_tag_loader(36, define_bits_lossless_2_loader);
        register_tag_loader(39, sprite_loader);
        register_tag_loader(48, define_font_loader);
        register_tag_loader(75, define_font_loader);
    });
}

loader_function get_loader_by_tag_type(int type)
{
    std::lock_guard<std::mutex> lock(s_loaders_lock);
    const auto at = s_tag_loaders.find(type);
    // Returns a copy of the pointer, so the lock is released before the loader runs and a loader
    // may itself look up others.
    return at != s_tag_loaders.end() ? at->second : nullptr;
}

// The extern declaration in the header gives this const array external linkage; without it the
// name would be local to this source file.
const char k_too_many_tags[] = "more tags than a page holds";

bool tag_limit_reached(swf_stream* in)
{
    // The count grows with each opened tag and does not drop on close, so it covers the whole
    // stream. It turns true at exactly k_max_tags, so a check made before each open_tag lets that
    // many through.
    return in->get_tags_opened() >= page_budget::k_max_tags;
}

// tag_type serves only the assert, and the cast to void keeps builds with NDEBUG from warning
// about an unused parameter.
void end_loader(swf_stream*, int tag_type, movie_definition_sub*)
{
    // An end tag with a body is left to close_tag, which skips it.
    assert(tag_type == 0);
    (void)tag_type;
}

void null_loader(swf_stream*, int, movie_definition_sub*) {}

void define_shape_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 2 || tag_type == 22 || tag_type == 32);
    const int id = in->read_u16();
    log_msg("shape from character [%d]\n", id);
    current_page_budget().take_object(sizeof(shape_character_def));
    shape_character_def* shape = new shape_character_def();
    get_engine_context()->m_all_shape_def.insert(shape);
    shape->set_ch_id(id);
    shape->set_ch_type(tag_type);
    // The tag type goes along because one reader serves all three shape codes. The shape joins the
    // definition under its id only after this read.
    shape->read(in, tag_type, true, m);
    m->add_character(id, shape);
}

void define_font_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 10 || tag_type == 48 || tag_type == 75);
    const int font_id = in->read_u16();
    current_page_budget().take_object(sizeof(font_def));
    font_def* font = new font_def();
    get_engine_context()->m_all_font_def.insert(font);
    font->read(in, tag_type, m);
    // Stored under its id, the font can be found by a later define_font_info_loader call, which
    // adds to it.
    m->add_font(font_id, font);
}

void define_font_info_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 13);
    (void)tag_type;
    const int font_id = in->read_u16();
    font_def* font = m->get_font(font_id);
    // The info tag only extends a font that is already in the definition, so it must come after
    // that font's tag. Otherwise the rest of the body is left unread.
    if (font == nullptr) {
        log_msg("error: define_font_info_loader: can't find font w/ id %d\n", font_id);
        return;
    }
    font->read_font_info(in);
}

void define_text_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 11 || tag_type == 33);
    const int id = in->read_u16();
    current_page_budget().take_object(sizeof(text_character_def));
    // The text is built with the definition m, and read gets m again below.
    text_character_def* text = new text_character_def(m);
    get_engine_context()->m_all_text_def.insert(text);
    log_msg("text_character, id = %d\n", id);
    text->set_ch_id(id);
    text->set_ch_type(tag_type);
    // A text that cannot be read is left out; the context still frees it.
    if (!text->read(in, tag_type, m)) {
        log_msg("error: bad text tag, character %d left out\n", id);
        return;
    }
    m->add_character(id, text);
}

void place_object_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 4 || tag_type == 26);
    // The lambda captures by reference, which works because load_control_tag calls it before
    // returning. Both the tag type and the movie's version are passed to the reader.
    load_control_tag<place_object_2>(m, [&](place_object_2* tag) { tag->read(in, tag_type, m->get_version()); });
}

void set_background_color_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 9);
    (void)tag_type;
    load_control_tag<set_background_color>(m, [&](set_background_color* tag) { tag->read(in); });
}

void remove_object_2_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 28);
    (void)tag_type;
    // The depth is logged inside the lambda, after the read, because the new tag is reachable only
    // there.
    load_control_tag<remove_object_2>(m, [&](remove_object_2* tag) {
        tag->read(in);
        log_msg("remove_object_2(%d)\n", tag->m_depth);
    });
}

void sprite_loader(swf_stream* in, int tag_type, movie_definition_sub* m)
{
    assert(tag_type == 39);
    log_msg("sprite\n");
    const int id = in->read_u16();
    // Skipped before reading, so nested sprites cannot recurse without end;
    // a sprite stores no definitions anyway.
    if (dynamic_cast<sprite_definition*>(m) != nullptr) {
        log_msg("error: sprite defined inside a sprite; skipped\n");
        return;
    }
    current_page_budget().take_object(sizeof(sprite_definition));
    sprite_definition* sprite = new sprite_definition(m);
    get_engine_context()->m_all_sprite_definition.insert(sprite);
    sprite->set_ch_id(id);
    sprite->set_ch_type(tag_type);
    sprite->read(in);
    log_msg("sprite: char id = %d\n", id);
    // Added once its whole body has been read, so the definition does not receive a half-read
    // sprite.
    m->add_character(id, sprite);
}
