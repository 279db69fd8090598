// Chains the trapezoids of one fill style into triangle strips: a trapezoid
// whose top edge is the bottom edge of a strip continues that strip, and at
// the end all strips are joined into one through degenerate triangles, so a
// whole style draws with one call. Strips are found by their bottom edge,
// so chaining stays linear however many strips there are. Lives for one
// mesh set's construction; one thread.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "VuzOrev/swf_point.h"

class shape_mesh_set;

class shape_tri_stripper
{
public:
    // Corners top-left, top-right, bottom-left, bottom-right.
    void add_trapezoid(const swf_point& l0, const swf_point& r0, const swf_point& l1, const swf_point& r1);
    // Hands the joined strip to m as the mesh of style.
    void flush(shape_mesh_set* m, int style) const;

private:
    // An edge by the bits of its two points.
    struct edge_key
    {
        uint32_t bits[4];
        bool operator==(const edge_key& other) const;
    };
    struct edge_hash
    {
        size_t operator()(const edge_key& key) const;
    };
    static edge_key key_of(const swf_point& left, const swf_point& right);

    std::vector<std::vector<swf_point>> m_strips;
    // Where the search for a continuing strip starts (after this one).
    int m_last_strip_used = -1;
    // The strips by the edge they end with.
    std::unordered_multimap<edge_key, int, edge_hash> m_strip_ends;

    // Of the strips ending with the edge, the one that comes first after
    // the one used last (wrapping around); end() for none.
    std::unordered_multimap<edge_key, int, edge_hash>::iterator find_strip_ending(const edge_key& key);
    void add_strip(const swf_point& l0, const swf_point& r0, const swf_point& l1, const swf_point& r1);
};
