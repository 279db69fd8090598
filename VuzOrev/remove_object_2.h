// RemoveObject2: takes the character at a depth off the timeline.
//
//   RemoveObject2 = depth:u16
#pragma once

#include "VuzOrev/execute_tag.h"

class swf_stream;

class remove_object_2 : public execute_tag
{
public:
    void read(swf_stream* in);
    void execute(movie* m) override;
    void execute_state(movie* m) override { execute(m); }
    bool is_remove_tag() const override { return true; }
    const char* get_tag_name() override { return "remove_object_2"; }

    int m_depth = -1;
};
