/*
 * Grows triangle strips downward from trapezoids, then welds them into one. Each strip sits in
 * m_strips at a fixed index, and m_strip_ends maps its current bottom edge to that index, so the
 * two must change together. A trapezoid extends the strip whose bottom edge matches its top edge
 * bit for bit, or starts a new one. flush hands over the joined result after the last trapezoid.
 */
#include "VuzOrev/shape_tri_stripper.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "VuzOrev/shape_mesh.h"

// Bits rather than float values are compared, in step with edge_hash: 0.0 and -0.0 are different
// edges here.
bool shape_tri_stripper::edge_key::operator==(const edge_key& other) const
{
    return std::equal(std::begin(bits), std::end(bits), std::begin(other.bits));
}

size_t shape_tri_stripper::edge_hash::operator()(const edge_key& key) const
{
    size_t hash = 0;
    for (uint32_t word : key.bits)
        hash = hash * 1000003u ^ word;
    return hash;
}

shape_tri_stripper::edge_key shape_tri_stripper::key_of(const swf_point& left, const swf_point& right)
{
    const float coords[4] = {left.m_x, left.m_y, right.m_x, right.m_y};
    edge_key key;
    std::memcpy(key.bits, coords, sizeof(key.bits));
    return key;
}

std::unordered_multimap<shape_tri_stripper::edge_key, int, shape_tri_stripper::edge_hash>::iterator
shape_tri_stripper::find_strip_ending(const edge_key& key)
{
    // Strips usually continue the one used last: the first after it wins,
    // else the first of all.
    const auto rank = [this](int strip) {
        // With 5 strips and strip 2 used last, strips 3, 4, 0, 1, 2 rank 3, 4, 5, 6, 7, so the
        // last one used is tried last.
        return strip > m_last_strip_used ? strip : strip + static_cast<int>(m_strips.size());
    };
    auto range = m_strip_ends.equal_range(key);
    auto best = m_strip_ends.end();
    for (auto it = range.first; it != range.second; ++it) {
        if (best == m_strip_ends.end() || rank(it->second) < rank(best->second))
            best = it;
    }
    return best;
}

void shape_tri_stripper::add_strip(const swf_point& l0, const swf_point& r0, const swf_point& l1,
                                   const swf_point& r1)
{
    m_strip_ends.emplace(key_of(l1, r1), static_cast<int>(m_strips.size()));
    m_strips.push_back({l0, r0, l1, r1});
}

void shape_tri_stripper::add_trapezoid(const swf_point& l0, const swf_point& r0, const swf_point& l1,
                                       const swf_point& r1)
{
    // A top edge of zero length is a point, which starts a strip of its own without a search.
    if (l0.bitwise_equal(r0)) {
        add_strip(l0, r0, l1, r1);
        return;
    }
    assert(m_last_strip_used >= -1 && m_last_strip_used < static_cast<int>(m_strips.size()));
    const auto found = find_strip_ending(key_of(l0, r0));
    if (found == m_strip_ends.end()) {
        add_strip(l0, r0, l1, r1);
        return;
    }
    // The index is copied out first, because erasing invalidates the iterator.
    const int i = found->second;
    m_strip_ends.erase(found);
    m_strip_ends.emplace(key_of(l1, r1), i);
    std::vector<swf_point>& strip = m_strips[static_cast<size_t>(i)];
    strip.push_back(l1);
    strip.push_back(r1);
    m_last_strip_used = i;
}

void shape_tri_stripper::flush(shape_mesh_set* m, int style) const
{
    if (m_strips.empty())
        return;
    std::vector<swf_point> big = m_strips[0];
    for (size_t i = 1; i < m_strips.size(); ++i) {
        const std::vector<swf_point>& s = m_strips[i];
        assert(s.size() >= 3);
        const swf_point a = big[big.size() - 2];
        const swf_point b = big.back();
        if (b == s[1] && a == s[0]) {
            big.insert(big.end(), s.begin() + 2, s.end());
        } else if (b == s[0] && a == s[1]) {
            // The same edge reversed: repeating a makes the last two points b, a, which equal
            // s[0], s[1], so s can go on from its third point.
            big.push_back(a);
            big.insert(big.end(), s.begin() + 2, s.end());
        } else {
            // No shared edge: repeating b and s[0] puts only triangles with a doubled point, hence
            // without area, between the strips.
            big.push_back(b);
            big.push_back(s[0]);
            big.insert(big.end(), s.begin(), s.end());
        }
    }
    m->set_tri_strip(style, big.data(), static_cast<int>(big.size()));
}
