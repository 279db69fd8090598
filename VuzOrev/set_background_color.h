// SetBackgroundColor: the movie's background RGB; the background alpha the
// movie has is kept.
//
//   SetBackgroundColor = RGB
#pragma once

#include "VuzOrev/execute_tag.h"
#include "VuzOrev/swf_color.h"

class swf_stream;

class set_background_color : public execute_tag
{
public:
    void read(swf_stream* in);
    void execute(movie* m) override;
    void execute_state(movie* m) override { execute(m); }
    const char* get_tag_name() override { return "set_background_color"; }

    swf_color m_color;
};
