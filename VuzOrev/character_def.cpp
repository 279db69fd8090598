/*
 * Supplies defaults for a definition that covers no region, draws nothing and fails hit tests, yet
 * can be placed through a generic_character.
 */
#include "VuzOrev/character_def.h"

#include "VuzOrev/engine_context.h"
#include "VuzOrev/generic_character.h"

bool character_def::calc_my_layer_rgn(character*, float&, float&, float&, float&)
{
    return false;
}

void character_def::display(character*) {}

bool character_def::point_test_local(float, float)
{
    return false;
}

character* character_def::create_character_instance(movie* parent, int id)
{
    return get_engine_context()->adopt(new generic_character(this, parent, id), sizeof(generic_character));
}
