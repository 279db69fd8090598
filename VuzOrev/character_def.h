// A definition that can be placed on a display list: each placement makes a
// character (an instance) over it. Carries the SWF character id and the code
// of the tag that defined it.
#pragma once

#include "VuzOrev/resource_def.h"

class character;
class movie;

class character_def : public resource_def
{
public:
    character_def* cast_to_character_def() override { return this; }
    virtual const char* get_tag_name() = 0;
    int get_ch_id() const { return m_id; }
    void set_ch_id(int id) { m_id = id; }
    int get_ch_type() const { return m_type; }
    void set_ch_type(int type) { m_type = type; }

    // The region an instance covers, in the main timeline's twips; false
    // (outputs untouched) for definitions without one.
    virtual bool calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max, float& y_max);
    virtual void display(character* instance);
    virtual bool point_test_local(float x, float y);
    // A new instance for parent's display list, entered into the current
    // engine context; null when the context holds too many already.
    virtual character* create_character_instance(movie* parent, int id);

private:
    int m_id = -1;
    int m_type = 0;
};
