/*
 * Keeps mesh sets in a list ordered by last use, with an index from each set to its list node.
 * Adding and removing keep m_bytes and the page account in step.
 */
#include "VuzOrev/mesh_cache.h"

#include "VuzOrev/page_budget.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/shape_mesh.h"

bool mesh_cache::add(shape_character_def* owner, const shape_mesh_set* set)
{
    const int64_t bytes = set->get_bytes();
    while (!m_entries.empty() && bytes > m_max_bytes - m_bytes) {
        // Copied, because remove erases the node before the owner is called.
        const entry oldest = m_entries.front();
        remove(oldest.set);
        oldest.owner->drop_mesh_set(oldest.set);
    }
    if (!m_account->take_spare_memory(bytes))
        return false;
    m_entries.push_back({owner, set, bytes});
    m_index.emplace(set, std::prev(m_entries.end()));
    m_bytes += bytes;
    return true;
}

void mesh_cache::use(const shape_mesh_set* set)
{
    const auto found = m_index.find(set);
    // Splicing keeps the iterator in m_index valid.
    if (found != m_index.end())
        m_entries.splice(m_entries.end(), m_entries, found->second);
}

void mesh_cache::remove(const shape_mesh_set* set)
{
    const auto found = m_index.find(set);
    if (found == m_index.end())
        return;
    m_bytes -= found->second->bytes;
    m_account->give_back_memory(found->second->bytes);
    m_entries.erase(found->second);
    m_index.erase(found);
}
