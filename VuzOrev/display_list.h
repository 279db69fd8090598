// The characters on one timeline's stage, in ascending depth order, at most
// one per depth. Control tags add, move, replace and remove entries by depth
// within a frame; entries no tag kept in use during the frame are dropped by
// the next update(). Characters with a clip depth mask the depths they cover
// through the render handler's stencil masks, and mask polygons attached by
// the document player clip everything the list draws; the stencil made for
// one entry serves the following entries masked alike.
//
// On top of that, the named-layer ("my layer") operations address objects by
// instance name for the document player. Every walk of the list charges
// its turns to the meter of the operation under way (engine_context.h) and
// stops with it. The list does not own its characters (their engine
// context does); one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class character;
class display_info;
class swf_cxform;
class swf_matrix;

class display_object_info
{
public:
    display_object_info() = default;
    display_object_info(character* ch, bool in_use) : m_in_use(in_use), m_character(ch) {}
    virtual ~display_object_info() = default;
    display_object_info(const display_object_info&) = default;
    display_object_info& operator=(const display_object_info&) = default;

    void set_character(character* ch) { m_character = ch; }
    // Orders two entries by their characters' depths (-1, 0, 1).
    static int compare(const display_object_info& a, const display_object_info& b);

    bool m_in_use = false;
    character* m_character = nullptr;
};

class display_list
{
public:
    display_list() = default;
    virtual ~display_list() = default;

    display_list(const display_list&) = delete;
    display_list& operator=(const display_list&) = delete;

    // Index of the entry at depth, else of the first deeper one, else size.
    int find_display_index(int depth) const;
    // Index of the entry at exactly depth, else -1.
    int get_display_index(int depth) const;
    character* get_character_at_depth(int depth) const;
    int get_character_count() const { return static_cast<int>(m_display_object_array.size()); }
    character* get_character(int index) const { return m_display_object_array[static_cast<size_t>(index)].m_character; }
    const display_object_info& get_display_object(int index) const
    {
        return m_display_object_array[static_cast<size_t>(index)];
    }
    // First entry in depth order whose instance name is exactly name.
    character* get_character_by_name(const std::string& name) const;

    // Places ch at depth (replacing what was there) and runs its first frame.
    void add_display_object(character* ch, uint16_t depth, const swf_cxform& cxform, const swf_matrix& matrix,
                            float ratio, uint16_t clip_depth);
    void move_display_object(uint16_t depth, bool use_cxform, const swf_cxform& cxform, bool use_matrix,
                             const swf_matrix& matrix, float ratio, uint16_t clip_depth);
    void replace_display_object(character* ch, uint16_t depth, bool use_cxform, const swf_cxform& cxform,
                                bool use_matrix, const swf_matrix& matrix, float ratio, uint16_t clip_depth);
    // Marks the entry at depth for removal at the next update().
    void remove_display_object(uint16_t depth);

    // Forgets every entry (mask polygons stay).
    void clear() { m_display_object_array.clear(); }
    // Marks every entry not in use.
    void reset();
    // Drops the entries not in use.
    void update();
    void advance(float delta_seconds);
    void display();

    display_info* get_my_layer_info(const char* name);
    // Writes the record into the named object; a changed depth moves it, unless
    // another object holds that depth: then the depth stays.
    void set_my_layer_info(const char* name, const display_info* info);
    void offset_my_layer(const char* name, int dx, int dy);
    void hide_my_layer(const char* name, bool visible);
    bool get_my_layer_rgn(const char* name, float& x_min, float& y_min, float& x_max, float& y_max);
    void add_my_layer_mask(const char* name, float* points, int count);
    void clear_my_layer_mask(const char* name);
    // Entries whose parent is the root movie: all of the main timeline's.
    int get_my_layer_count();
    const char* get_my_layer_name(int index);
    // The union of the visible entries' regions; false when none answered.
    bool calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max);
    // A copy of count floats as one mask polygon.
    void add_mask_buffer(const float* points, int count);
    void clear_mask_buffer() { m_mask_buffer.clear(); }

private:
    std::vector<display_object_info> m_display_object_array;
    std::vector<std::vector<float>> m_mask_buffer;

    // The named character, or null for a null or unknown name.
    character* find_named(const char* name) const;
    // Enters ch at its depth (replacing the entry there); false, changing
    // nothing, when the operation's meter cannot afford the moves.
    bool insert(character* ch);
};
