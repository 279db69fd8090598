#include "VuzOrev/shape_tri_stripper.h"

#include <cassert>

#include "VuzOrev/shape_mesh.h"

namespace {

// Whether the strip ends with the edge (left, right).
bool ends_with(const std::vector<swf_point>& strip, const swf_point& left, const swf_point& right)
{
    const size_t n = strip.size();
    return n >= 3 && strip[n - 2].bitwise_equal(left) && strip[n - 1].bitwise_equal(right);
}

}  // namespace

void shape_tri_stripper::add_trapezoid(const swf_point& l0, const swf_point& r0, const swf_point& l1,
                                       const swf_point& r1)
{
    if (!l0.bitwise_equal(r0)) {
        const int count = static_cast<int>(m_strips.size());
        assert(m_last_strip_used >= -1 && m_last_strip_used < count);
        // Strips usually continue the one used last: start after it.
        for (int k = 1; k <= count; ++k) {
            const int i = (m_last_strip_used + k) % count;
            std::vector<swf_point>& strip = m_strips[static_cast<size_t>(i)];
            if (ends_with(strip, l0, r0)) {
                strip.push_back(l1);
                strip.push_back(r1);
                m_last_strip_used = i;
                return;
            }
        }
    }
    m_strips.push_back({l0, r0, l1, r1});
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
            big.push_back(a);
            big.insert(big.end(), s.begin() + 2, s.end());
        } else {
            big.push_back(b);
            big.push_back(s[0]);
            big.insert(big.end(), s.begin(), s.end());
        }
    }
    m->set_tri_strip(style, big.data(), static_cast<int>(big.size()));
}
