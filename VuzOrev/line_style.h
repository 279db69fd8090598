// The line styles of a shape's LINESTYLEARRAY: a width in twips and a colour,
// handed to the render handler before a line strip is drawn. Held by value
// in their shape's list; one thread.
//
//   LINESTYLEARRAY = count:u8 [count:u16 when count is 0xFF] *LINESTYLE
//   LINESTYLE      = width:u16 color:RGB|RGBA   ; alpha for codes above 22
#pragma once

#include <cstdint>
#include <vector>

#include "VuzOrev/swf_color.h"

class swf_stream;

class base_line_style
{
public:
    virtual ~base_line_style() = default;
    virtual void apply(float ratio) const = 0;
};

class line_style : public base_line_style
{
public:
    void read(swf_stream* in, int tag_type);
    void apply(float ratio) const override;

    uint16_t get_width() const { return m_width; }
    const swf_color& get_color() const { return m_color; }

private:
    uint16_t m_width = 0;
    swf_color m_color;
};

// Appends the styles of one LINESTYLEARRAY.
void read_line_styles(std::vector<line_style>* styles, swf_stream* in, int tag_type);
