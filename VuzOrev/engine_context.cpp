/*
 * Carries out the bookkeeping that lets several players share one engine. An engine_scope takes
 * the lock and installs a context for its thread, and the free functions below then reach that
 * context through get_engine_context(). Work is charged through m_current_work, which work_scope
 * and begin_frame()/end_frame() redirect and put back, so these must nest strictly. During a
 * page's open, the meters of its parts are also linked to m_open_work, and the links are undone at
 * different moments. Objects entered in the context's sets live until free_all_resource().
 */
#include "VuzOrev/engine_context.h"

#include <mutex>

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/character.h"
#include "VuzOrev/execute_tag.h"
#include "VuzOrev/play_turns.h"
#include "VuzOrev/render_handler.h"
#include "VuzOrev/resource_def.h"
#include "VuzOrev/tesselate.h"
#include "VuzOrev/vz_log.h"

namespace {

// Recursive because a thread may open a scope inside another; a plain mutex would deadlock there.
std::recursive_mutex s_engine_lock;
engine_context s_default_context;
// Per thread, so a thread outside any scope never acts on the context
// another thread's scope installed.
thread_local engine_context* s_current_context = nullptr;

template <typename Object>
void delete_all(std::set<Object*>& objects)
{
    // The set holds dangling pointers until the clear below, and a destructor that erased its
    // object from this set would invalidate the loop's iterator.
    for (Object* object : objects)
        delete object;
    objects.clear();
}

}  // namespace

engine_context::engine_context()
    : m_advance_work("more work than an advance takes", "more CPU time than an advance takes",
                     work_meter::k_max_cpu_seconds, &m_cut_note),
      m_step_work("more work than a step takes", "more CPU time than a step takes", work_meter::k_max_cpu_seconds,
                  &m_cut_note),
      m_open_work("more work than opening a page takes", "more CPU time than opening a page takes",
                  k_max_open_cpu_seconds, &m_cut_note, k_max_open_turns)
{
}

engine_context::~engine_context()
{
    free_all_resource();
}

// The render handler, the bitmap-font switch and the replace picture stay set for the next page.
void engine_context::free_all_resource()
{
    tesselate_release_working_memory();
    // Bitmaps go back through the handler that made them; without one they
    // are still deleted, or nothing would ever free them.
    for (bitmap_info* bi : m_all_bitmap_info) {
        if (m_render_handler != nullptr)
            m_render_handler->delete_bitmap_info(bi);
        else
            delete bi;
    }
    m_all_bitmap_info.clear();
    delete_all(m_all_character);
    delete_all(m_all_shape_def);
    delete_all(m_all_text_def);
    delete_all(m_all_font_def);
    delete_all(m_all_execute_tag);
    delete_all(m_all_bitmap_character);
    delete_all(m_all_sprite_definition);
    // Pointers from intern_name() dangle from here on, so the characters are deleted first.
    m_instance_names.clear();
    m_cut_note.clear();
    end_open();
    m_page_budget.clear_memory();
}

void engine_context::begin_frame(int viewport_width, int viewport_height, const swf_rect& stage)
{
    m_frame_budget.start_frame(viewport_width, viewport_height, stage);
    // A second begin without an end keeps the meter saved first; saving again would record the
    // frame's own meter as the one to return to.
    if (m_work_outside_frame == nullptr) {
        m_work_outside_frame = m_current_work;
        m_work_outside_frame->pause();
        m_current_work = &m_frame_budget.work();
    }
}

void engine_context::end_frame()
{
    // Without a matching begin nothing happens, and an open under way is not ended either.
    if (m_work_outside_frame == nullptr)
        return;
    m_current_work = m_work_outside_frame;
    m_current_work->resume();
    m_work_outside_frame = nullptr;
    end_open();
}

void engine_context::begin_open()
{
    m_open_work.start();
    // The step goes on as the open's first part: its own meter starts again
    // with it, so that nothing before the open counts to it.
    m_step_work.start();
    set_whole_of_step_operations(&m_open_work);
    // Linked apart from the other three because end_step() leaves this link in place: the first
    // frame may be drawn in a later step and still counts to the open.
    m_frame_budget.work().set_whole(&m_open_work);
}

void engine_context::end_step()
{
    set_whole_of_step_operations(nullptr);
}

void engine_context::end_open()
{
    set_whole_of_step_operations(nullptr);
    m_frame_budget.work().set_whole(nullptr);
}

void engine_context::set_whole_of_step_operations(work_meter* whole)
{
    m_step_work.set_whole(whole);
    m_page_budget.work().set_whole(whole);
    m_advance_work.set_whole(whole);
}

void engine_context::set_cpu_clock(work_meter::cpu_clock clock)
{
    for (work_meter* meter :
         {&m_page_budget.work(), &m_frame_budget.work(), &m_advance_work, &m_step_work, &m_open_work})
        meter->set_cpu_clock(clock);
}

character* engine_context::adopt(character* instance, size_t size)
{
    if (m_all_character.size() >= k_max_instances) {
        log_msg("error: more than %zu instances; placement refused\n", k_max_instances);
        delete instance;
        return nullptr;
    }
    // The size is read before the insertion, so with 1024 instances present the next one is the
    // first counted: one of 400 bytes takes 400 + 128 = 528.
    if (m_all_character.size() >= k_uncounted_instances &&
        !m_page_budget.take_memory(static_cast<int64_t>(size) + k_instance_overhead)) {
        // The instance is gone after a refusal, so the caller must drop its own pointer when null
        // comes back.
        delete instance;
        return nullptr;
    }
    m_all_character.insert(instance);
    return instance;
}

const std::string* engine_context::intern_name(const char* name)
{
    // The name must not be null, since std::string cannot be built from a null pointer.
    std::string key(name);
    current_work().charge(static_cast<int64_t>(key.size()) / k_name_bytes_per_turn);
    // Set nodes do not move, so the pointer stays valid as names are added; a repeated name yields
    // the pointer already given out.
    return &*m_instance_names.insert(std::move(key)).first;
}

engine_context* get_engine_context()
{
    return s_current_context != nullptr ? s_current_context : &s_default_context;
}

engine_scope::engine_scope(engine_context* context) : m_context(context)
{
    s_engine_lock.lock();
    m_previous = s_current_context;
    s_current_context = context;
    // A scope nested directly in one of the same context continues the running step, and its meter
    // is not restarted.
    if (m_previous != context)
        context->m_step_work.start();
}

engine_scope::~engine_scope()
{
    // Done while the lock is still held, as the meters belong to a context other threads may
    // enter.
    if (m_previous != m_context)
        m_context->end_step();
    s_current_context = m_previous;
    s_engine_lock.unlock();
}

work_scope::work_scope(work_meter& meter, start_mode mode)
{
    engine_context* context = get_engine_context();
    m_previous = context->m_current_work;
    // Re-entering the meter already current must not pause it, or it would stop counting its own
    // work.
    if (m_previous != &meter)
        m_previous->pause();
    context->m_current_work = &meter;
    if (mode == start_meter)
        meter.start();
}

work_scope::~work_scope()
{
    // The context is looked up again here, so the one current at construction must be current now.
    engine_context* context = get_engine_context();
    if (m_previous != context->m_current_work)
        m_previous->resume();
    context->m_current_work = m_previous;
}

work_meter& current_work()
{
    return *get_engine_context()->m_current_work;
}

page_budget& current_page_budget()
{
    return get_engine_context()->m_page_budget;
}

frame_budget& current_frame_budget()
{
    return get_engine_context()->m_frame_budget;
}

mesh_cache& current_mesh_cache()
{
    return get_engine_context()->m_mesh_cache;
}

work_meter& current_advance_work()
{
    return get_engine_context()->m_advance_work;
}

work_meter& current_step_work()
{
    return get_engine_context()->m_step_work;
}

const char* take_cut_note()
{
    return get_engine_context()->m_cut_note.take();
}

void free_all_resource()
{
    get_engine_context()->free_all_resource();
}

void enable_bitmap_font(bool enable)
{
    get_engine_context()->m_enable_bitmap_font = enable;
}

bool is_bitmap_font_enable()
{
    return get_engine_context()->m_enable_bitmap_font;
}

void set_replace_img(const void* data, int len)
{
    engine_context* context = get_engine_context();
    // The stored size is untouched here and keeps its earlier values until set_replace_img_size()
    // is called.
    context->m_replace_img = data;
    context->m_replace_img_len = len;
}

const void* get_replace_img()
{
    return get_engine_context()->m_replace_img;
}

int get_replace_img_len()
{
    return get_engine_context()->m_replace_img_len;
}

void set_replace_img_size(int cx, int cy)
{
    engine_context* context = get_engine_context();
    context->m_replace_img_cx = cx;
    context->m_replace_img_cy = cy;
}

int get_replace_img_Cx()
{
    return get_engine_context()->m_replace_img_cx;
}

int get_replace_img_Cy()
{
    return get_engine_context()->m_replace_img_cy;
}
