// The parsed form of one SWF file: header values, the dictionaries of
// characters, fonts and bitmaps by id, the control tags of each frame, the
// bitmaps made for it and, while it is read, the JPEG tables reader. It reads
// the file tag by tag through the loader registry and makes the runtime root.
// The containers hold pointers only: the objects belong to the engine
// context's sets. One thread.
//
//   SWF     = ("FWS" | "CWS") version:u8 file_length:u32 body
//   body    = frame_size:RECT frame_rate:u16(8.8) frame_count:u16 *(tag)
//             ; zlib-compressed after the first 8 bytes for "CWS"
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VuzOrev/frame_playlist.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/swf_rect.h"

class bitmap_character;
class swf_stream;
class vz_file;

class movie_def_impl : public movie_definition_sub
{
public:
    movie_def_impl() = default;
    ~movie_def_impl() override;

    // Reads a whole SWF file from in's position; false when the file is not
    // SWF, is malformed or no render handler is installed. What was read
    // before a failure stays.
    bool read(vz_file* in);

    int get_width() const override;
    int get_height() const override;
    int get_frame_count() const override { return m_playlist.frame_count(); }
    float get_frame_rate() const override { return m_frame_rate; }
    int get_version() const override { return m_version; }
    int get_loading_frame() const override { return m_playlist.loading_frame(); }
    const swf_rect& get_frame_size() const { return m_frame_size; }
    void set_frame_size(const swf_rect& r) { m_frame_size = r; }
    // A movie_root with the main timeline "_root".
    movie_interface* create_instance() override;
    void generate_font_bitmaps() override;
    // Appends the fonts this movie defined, by ascending font id.
    void get_owned_fonts(std::vector<font_def*>* fonts) const;
    int get_bitmap_count() const override { return static_cast<int>(m_bitmap_list.size()); }
    bitmap_info* get_bitmap_info(int index) const override;

    const std::vector<execute_tag*>& get_playlist(int frame) const override;
    character_def* get_character_def(int id) override;
    void add_character(int id, character_def* c) override;
    void add_font(int id, font_def* f) override;
    font_def* get_font(int id) override;
    void add_execute_tag(execute_tag* tag) override;
    // A second tables tag replaces the first.
    void set_jpeg_tables(std::string tables) override;
    const std::string* get_jpeg_tables() override { return m_has_jpeg_tables ? &m_jpeg_tables : nullptr; }
    bitmap_character_def* get_bitmap_character(int id) override;
    void add_bitmap_character(int id, bitmap_character_def* ch) override;
    bitmap_character_def* get_bitmap_fill_character(int id) override;
    void add_bitmap_info(bitmap_info* bi) override { m_bitmap_list.push_back(bi); }
    bitmap_info* get_gradient_bitmap(const std::string& key) override;
    void add_gradient_bitmap(const std::string& key, bitmap_info* bi) override;
    void refuse_file(const char* reason) override;
    // The dictionaries by id and the frames' control tags, for the document
    // player's diagnostic dumps.
    const std::map<int, character_def*>& get_character_dict() const { return m_characters; }
    const std::map<int, font_def*>& get_font_dict() const { return m_fonts; }
    const std::map<int, bitmap_character_def*>& get_bitmap_character_dict() const { return m_bitmap_characters; }
    const frame_playlist& get_frames() const { return m_playlist; }
    // Whether the last read met data it could not accept.
    bool is_refused() const { return m_refusal != nullptr; }

    // Moves to the end of the innermost open tag.
    static void dump_tag_bytes(swf_stream* in);
    // Walks the tags without building anything: the tag count / 20, or -1
    // for data that is not SWF, ends before its declared length or costs
    // more than the operation's meter allows. The positions reached are
    // stored when asked for: in the caller's file, and in the (inflated)
    // stream.
    static int read_only_tag(vz_file* in, int* end_file_pos, int* end_stream_pos);
    // read_only_tag over len bytes at data: the document player's estimate
    // of the textures a page needs.
    static int count_movie_mem_tag(void* data, int len);

private:
    std::map<int, character_def*> m_characters;
    std::map<int, font_def*> m_fonts;
    std::map<int, bitmap_character_def*> m_bitmap_characters;
    std::map<int, bitmap_character*> m_bitmap_fill_characters;
    std::map<std::string, bitmap_info*> m_gradient_bitmaps;
    frame_playlist m_playlist;
    std::vector<bitmap_info*> m_bitmap_list;
    swf_rect m_frame_size;
    float m_frame_rate = 30.0f;
    int m_version = 0;
    std::string m_jpeg_tables;
    bool m_has_jpeg_tables = false;
    const char* m_refusal = nullptr;

    bool read_tags(swf_stream* in, int end_pos);
};
