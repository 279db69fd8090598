// What the engine keeps for one user (one document player): the sets of
// everything it made (definitions, instances, control tags, bitmaps), which
// free_all_resource() deletes together, the render handler, the replace
// picture, the bitmap-font switch, the budgets of the page being read and
// of the frame being drawn, the work meters of its operations and of the
// open of a page, and the cache of its shapes' mesh sets.
// Engine calls act on the current context: a process default, or the one an
// engine_scope installed. So two document players that each run their
// engine calls inside a scope of their own context never see, draw with or
// free each other's objects; the scope also serialises them, since the
// engine itself takes no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "VuzOrev/display_info.h"
#include "VuzOrev/frame_budget.h"
#include "VuzOrev/mesh_cache.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/page_note.h"
#include "VuzOrev/work_meter.h"

class bitmap_info;
class character;
class execute_tag;
class resource_def;
class render_handler;

class engine_context
{
public:
    // The open of a page (its reading, its first advance and its first
    // frame, and the host's step that opens it) may take twice an
    // operation's turns and its CPU time in a Release build, beside what
    // its parts are granted: its first frame shows within the two seconds
    // of the process's CPU an open is allowed, its turns stopping it first
    // as they do an operation's.
    static constexpr int64_t k_max_open_turns = 2 * work_meter::k_max_turns;
    static constexpr double k_max_open_cpu_seconds = 1.5;

    engine_context();
    // Frees whatever is still in the sets.
    ~engine_context();

    engine_context(const engine_context&) = delete;
    engine_context& operator=(const engine_context&) = delete;

    // Deletes every object in the sets (bitmaps first, through the render
    // handler) and empties them; the next page starts without notes.
    void free_all_resource();

    // Enters a new instance of `size` bytes into the set; past the first
    // k_uncounted_instances, which any page may make, it is counted in the
    // page's memory account until the page is freed. Past k_max_instances,
    // or when the account cannot hold it, the instance is deleted and null
    // comes back, so that sprites placing each other cannot exhaust memory.
    character* adopt(character* instance, size_t size);

    static constexpr size_t k_max_instances = 1 << 16;
    static constexpr size_t k_uncounted_instances = 1 << 10;
    // What an instance holds beyond its own size: its entry in the set, in
    // the allocator and in its parent's display list (which doubles as it
    // grows).
    static constexpr int64_t k_instance_overhead = 128;

    // The context's one copy of an instance name, kept until
    // free_all_resource(); looking it up is charged to the operation under
    // way by its bytes.
    const std::string* intern_name(const char* name);

    std::set<bitmap_info*> m_all_bitmap_info;
    std::set<character*> m_all_character;
    std::set<resource_def*> m_all_shape_def;
    std::set<resource_def*> m_all_text_def;
    std::set<execute_tag*> m_all_execute_tag;
    std::set<resource_def*> m_all_font_def;
    std::set<resource_def*> m_all_bitmap_character;
    std::set<resource_def*> m_all_sprite_definition;
    std::set<std::string> m_instance_names;

    render_handler* m_render_handler = nullptr;
    bool m_enable_bitmap_font = false;
    // The host's picture (not copied) and its size in twips.
    const void* m_replace_img = nullptr;
    int m_replace_img_len = 0;
    int m_replace_img_cx = 0;
    int m_replace_img_cy = 0;
    // The record get_my_layer_info hands out, overwritten by every call.
    display_info m_layer_info;
    page_budget m_page_budget;
    // The mesh sets its shapes keep, charged to the page's memory.
    mesh_cache m_mesh_cache{&m_page_budget};
    // Frames, advances and the host's steps (its named-layer calls between
    // them) note their cuts here, for the host to take once a page.
    page_note m_cut_note;
    // What the frame being drawn may cost.
    frame_budget m_frame_budget{&m_cut_note};
    work_meter m_advance_work;
    work_meter m_step_work;
    // The meter of the operation under way, the host's step between
    // operations; and while a frame is drawn, the one it interrupted.
    work_meter* m_current_work = &m_step_work;
    work_meter* m_work_outside_frame = nullptr;
    // The whole of the open under way, charged by its parts' meters.
    work_meter m_open_work;

    // A frame drawing the stage rectangle (twips) into a viewport of
    // width x height pixels begins (its budget starts, its meter is
    // current) or ends.
    void begin_frame(int viewport_width, int viewport_height, const swf_rect& stage);
    void end_frame();

    // The host's step opens a page: the open's meter starts, and the
    // step's, the reading's and the advance's charge it too until the step
    // ends, the frame's until the first frame ends. Freeing the page ends
    // the open too.
    void begin_open();
    // The host's step ends (its outermost engine_scope).
    void end_step();

    // For tests: the CPU clock every meter of the context reads.
    void set_cpu_clock(work_meter::cpu_clock clock);

private:
    // Makes the step's, the reading's and the advance's meters parts of
    // whole (null: of nothing).
    void set_whole_of_step_operations(work_meter* whole);
    void end_open();
};

// The context the calling thread's engine calls act on: the innermost scope's,
// else the process default.
engine_context* get_engine_context();

// Makes `context` current for the calling thread's engine calls of its
// lifetime, holding the engine lock (recursively) meanwhile; the previous
// context comes back after. Entering a context begins a step of its host:
// the step's meter starts; leaving it ends the step.
class engine_scope
{
public:
    explicit engine_scope(engine_context* context);
    ~engine_scope();

    engine_scope(const engine_scope&) = delete;
    engine_scope& operator=(const engine_scope&) = delete;

private:
    engine_context* m_context;
    engine_context* m_previous;
};

// Makes `meter` the one current_work() charges for its lifetime, and starts
// it unless told it runs on (the reading's meter starts with its page, a
// frame's with the frame); the meter it interrupts does not count the CPU
// time meanwhile.
class work_scope
{
public:
    enum start_mode
    {
        start_meter,
        run_on,
    };
    explicit work_scope(work_meter& meter, start_mode mode = start_meter);
    ~work_scope();

    work_scope(const work_scope&) = delete;
    work_scope& operator=(const work_scope&) = delete;

private:
    work_meter* m_previous;
};

// The meter of the current context's operation under way.
work_meter& current_work();

// The current context's budget for the page being read.
page_budget& current_page_budget();

// The current context's budget for the frame being drawn.
frame_budget& current_frame_budget();

// The current context's cache of mesh sets.
mesh_cache& current_mesh_cache();

// The current context's meters of one advance and of one step of the host.
work_meter& current_advance_work();
work_meter& current_step_work();
// The first cut of a frame, an advance or a step on the page, once: null
// before it and after it was taken.
const char* take_cut_note();

// Deletes everything the current context made.
void free_all_resource();

// The current context's bitmap-font switch: when on, movies made by the
// creation functions get glyph textures right after reading.
void enable_bitmap_font(bool enable);
bool is_bitmap_font_enable();
// The host's picture (BMP or JPEG file bytes, not copied: the host keeps them
// alive while movies are read) that stands for the DefineBitsJPEG2 bitmaps of
// movies read meanwhile; null for none.
void set_replace_img(const void* data, int len);
const void* get_replace_img();
int get_replace_img_len();
// The replacing picture's size in twips, set while a movie is read.
void set_replace_img_size(int cx, int cy);
int get_replace_img_Cx();
int get_replace_img_Cy();
