// A nested timeline read from a DefineSprite tag: the control tags of its
// frames. Definitions (characters, fonts, bitmaps, tables) belong to the
// enclosing file only: a defining tag met inside a sprite is logged and
// nothing of it is stored (the engine context still frees what it made).
//
//   DefineSprite = id:u16 frame_count:u16 *(tag)   ; up to the tag's end
#pragma once

#include <string>
#include <vector>

#include "VuzOrev/character_def.h"
#include "VuzOrev/frame_playlist.h"
#include "VuzOrev/movie_definition.h"

class swf_stream;

class sprite_definition : public movie_definition_sub, public character_def
{
public:
    explicit sprite_definition(movie_definition_sub* movie_def);

    // Reads the frame count and the sprite's tags up to the open tag's end.
    void read(swf_stream* in);

    int get_width() const override { return 1; }
    int get_height() const override { return 1; }
    int get_frame_count() const override { return m_playlist.frame_count(); }
    float get_frame_rate() const override { return m_movie_def->get_frame_rate(); }
    movie_interface* create_instance() override { return nullptr; }
    // Sprites own no fonts.
    void generate_font_bitmaps() override {}
    int get_bitmap_count() const override { return 0; }
    bitmap_info* get_bitmap_info(int) const override { return nullptr; }

    const std::vector<execute_tag*>& get_playlist(int frame) const override { return m_playlist.frame(frame); }
    character_def* get_character_def(int id) override { return m_movie_def->get_character_def(id); }
    int get_version() const override { return m_movie_def->get_version(); }
    int get_loading_frame() const override { return m_playlist.loading_frame(); }
    void add_character(int id, character_def* c) override;
    void add_font(int id, font_def* f) override;
    font_def* get_font(int id) override { return m_movie_def->get_font(id); }
    void add_execute_tag(execute_tag* tag) override;
    // The reader is deleted: tables belong to the file, not to a sprite.
    void set_jpeg_tables(std::string tables) override;
    const std::string* get_jpeg_tables() override { return nullptr; }
    bitmap_character_def* get_bitmap_character(int id) override { return m_movie_def->get_bitmap_character(id); }
    bitmap_character_def* get_bitmap_fill_character(int id) override
    {
        return m_movie_def->get_bitmap_fill_character(id);
    }
    void add_bitmap_character(int id, bitmap_character_def* ch) override;
    void add_bitmap_info(bitmap_info* bi) override;
    bitmap_info* get_gradient_bitmap(const std::string&) override { return nullptr; }
    void add_gradient_bitmap(const std::string&, bitmap_info* bi) override { add_bitmap_info(bi); }
    void refuse_file(const char* reason) override { m_movie_def->refuse_file(reason); }

    const char* get_tag_name() override { return "sprite_character"; }
    // A sprite_instance under parent, in the current engine context.
    character* create_character_instance(movie* parent, int id) override;

private:
    movie_definition_sub* m_movie_def;
    frame_playlist m_playlist;
};
