// The union of the rectangles a named layer's parts report, each given as
// x_min, y_min, x_max, y_max in twips. Plain value.
#pragma once

#include <algorithm>

class layer_region
{
public:
    void add(float x_min, float y_min, float x_max, float y_max)
    {
        if (!m_found) {
            m_x_min = x_min;
            m_y_min = y_min;
            m_x_max = x_max;
            m_y_max = y_max;
            m_found = true;
            return;
        }
        m_x_min = std::min(m_x_min, x_min);
        m_y_min = std::min(m_y_min, y_min);
        m_x_max = std::max(m_x_max, x_max);
        m_y_max = std::max(m_y_max, y_max);
    }

    // The union into the outputs; false, leaving them alone, when nothing was added.
    bool get(float& x_min, float& y_min, float& x_max, float& y_max) const
    {
        if (!m_found)
            return false;
        x_min = m_x_min;
        y_min = m_y_min;
        x_max = m_x_max;
        y_max = m_y_max;
        return true;
    }

private:
    bool m_found = false;
    float m_x_min = 0;
    float m_y_min = 0;
    float m_x_max = 0;
    float m_y_max = 0;
};
