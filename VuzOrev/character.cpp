/*
 * Places an instance within its ancestors: the world matrix and colour transform recurse up the
 * parents, then concatenate the local value last. Without a parent the local value stands alone.
 */
#include "VuzOrev/character.h"

#include <cassert>

#include "VuzOrev/engine_context.h"

namespace {

// Shared by instances not yet named, so get_name can dereference m_name before set_name is called.
const std::string k_no_name;

}  // namespace

character::character(movie* parent, int id) : m_id(id), m_parent(parent), m_name(&k_no_name)
{
    assert((parent == nullptr && id == -1) || (parent != nullptr && id >= 0));
}

void character::set_name(const char* name)
{
    // A null name is interned as the empty one.
    m_name = get_engine_context()->intern_name(name != nullptr ? name : "");
}

int character::get_current_frame() const
{
    assert(!"only timelines have frames");
    return 0;
}

bool character::has_looped() const
{
    assert(!"only timelines loop");
    return true;
}

movie* character::get_root_movie()
{
    return m_parent != nullptr ? m_parent->get_root_movie() : nullptr;
}

swf_matrix character::get_world_matrix() const
{
    swf_matrix m;
    if (m_parent != nullptr)
        m = m_parent->get_world_matrix();
    m.concatenate(m_matrix);
    return m;
}

swf_cxform character::get_world_cxform() const
{
    swf_cxform cx;
    if (m_parent != nullptr)
        cx = m_parent->get_world_cxform();
    cx.concatenate(m_cxform);
    return cx;
}
