/*
 * Hands drawing and measuring to the definition together with this instance, and hit testing with
 * the point already in local coordinates.
 */
#include "VuzOrev/generic_character.h"

#include <cassert>

#include "VuzOrev/character_def.h"

generic_character::generic_character(character_def* def, movie* parent, int id)
    : character(parent, id), m_def(def)
{
    // The methods below call through m_def without a null test.
    assert(def != nullptr);
}

void generic_character::display()
{
    m_def->display(this);
}

bool generic_character::calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max)
{
    return m_def->calc_my_layer_rgn(this, x_min, y_min, x_max, y_max);
}

bool generic_character::point_test(float x, float y)
{
    swf_point local;
    get_world_matrix().transform_by_inverse(&local, swf_point(x, y));
    return m_def->point_test_local(local.m_x, local.m_y);
}
