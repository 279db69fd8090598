// The mesh sets the shapes of one engine context keep between frames and
// region queries, least recently used first. The cache holds them up to a
// bound, dropping the least recently used set of any shape to make room
// for a new one, and charges each to the page's memory account while it
// is kept (page_budget.h). The shapes own their sets; the cache asks the
// owner to drop one. One per engine context; one thread.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

class page_budget;
class shape_character_def;
class shape_mesh_set;

class mesh_cache
{
public:
    // Far above what the meshes of a real page take at one scale.
    static constexpr int64_t k_max_bytes = int64_t(32) << 20;

    // The account outlives the cache.
    explicit mesh_cache(page_budget* account) : m_account(account) {}
    mesh_cache(const mesh_cache&) = delete;
    mesh_cache& operator=(const mesh_cache&) = delete;

    // A set its owner made: room is made for it, and it is charged to the
    // page's memory; false, with nothing kept, when the account cannot
    // hold it.
    bool add(shape_character_def* owner, const shape_mesh_set* set);
    // The set was drawn or measured: the last to be dropped.
    void use(const shape_mesh_set* set);
    // Its owner drops the set: its bytes are given back. A set the cache
    // does not hold is left alone.
    void remove(const shape_mesh_set* set);
    int64_t get_bytes() const { return m_bytes; }

    // For tests: another bound, from the next set added on.
    void set_max_bytes(int64_t bytes) { m_max_bytes = bytes; }

private:
    struct entry
    {
        shape_character_def* owner;
        const shape_mesh_set* set;
        int64_t bytes;
    };
    page_budget* m_account;
    int64_t m_max_bytes = k_max_bytes;
    std::list<entry> m_entries;
    std::unordered_map<const shape_mesh_set*, std::list<entry>::iterator> m_index;
    int64_t m_bytes = 0;
};
