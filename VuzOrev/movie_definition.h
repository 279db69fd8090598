// The parsed form of a timeline: the abstract movie definition a document
// player asks for size and rate, and the interface every tag loader writes
// to (a whole file's movie_def_impl or a DefineSprite's sprite_definition).
// Definitions are not reference counted; what they point to belongs to the
// engine context's sets.
#pragma once

#include <string>
#include <vector>

class bitmap_character_def;
class bitmap_info;
class character_def;
class execute_tag;
class font_def;
class movie_interface;

class movie_definition
{
public:
    movie_definition() = default;
    virtual ~movie_definition() = default;

    movie_definition(const movie_definition&) = delete;
    movie_definition& operator=(const movie_definition&) = delete;

    // Stage size in whole pixels, rounded up.
    virtual int get_width() const = 0;
    virtual int get_height() const = 0;
    virtual int get_frame_count() const = 0;
    virtual float get_frame_rate() const = 0;
    // A new runtime root the caller owns; null for definitions without one.
    virtual movie_interface* create_instance() = 0;
    // Makes glyph textures for the definition's own fonts.
    virtual void generate_font_bitmaps() = 0;
    virtual int get_bitmap_count() const = 0;
    virtual bitmap_info* get_bitmap_info(int index) const = 0;
};

class movie_definition_sub : public movie_definition
{
public:
    // The control tags of a frame (0 <= frame < frame count).
    virtual const std::vector<execute_tag*>& get_playlist(int frame) const = 0;
    // Lookups never add entries; null for an unknown id.
    virtual character_def* get_character_def(int id) = 0;
    virtual int get_version() const = 0;
    virtual int get_loading_frame() const = 0;
    // A later definition under the same id replaces the earlier entry.
    virtual void add_character(int id, character_def* c) = 0;
    virtual void add_font(int id, font_def* f) = 0;
    virtual font_def* get_font(int id) = 0;
    // Appends to the loading frame's control tags.
    virtual void add_execute_tag(execute_tag* tag) = 0;
    // The data of the last JPEGTables tag, which later DefineBits images
    // use, kept while the file is read; null before any.
    virtual void set_jpeg_tables(std::string tables) = 0;
    virtual const std::string* get_jpeg_tables() = 0;
    virtual bitmap_character_def* get_bitmap_character(int id) = 0;
    // Also lists the character's bitmap in the bitmap list, and from the
    // loading frame on shows it in the id's bitmap fills.
    virtual void add_bitmap_character(int id, bitmap_character_def* ch) = 0;
    // The character the bitmap fills of an id draw through, made on first
    // need: it shows the bitmap of the id's definition last played (or, before
    // playing, last read), so a fill may name an id defined later in the file
    // or defined again frame after frame.
    virtual bitmap_character_def* get_bitmap_fill_character(int id) = 0;
    virtual void add_bitmap_info(bitmap_info* bi) = 0;
    // Gradients bake their bitmap once a page: the bitmap listed under the
    // key (what its texels are made from), or null; listing one also puts
    // it in the bitmap list.
    virtual bitmap_info* get_gradient_bitmap(const std::string& key) = 0;
    virtual void add_gradient_bitmap(const std::string& key, bitmap_info* bi) = 0;

    // Marks the file being read as malformed: reading stops after the
    // current tag and the file is refused.
    virtual void refuse_file(const char* reason) = 0;
};
