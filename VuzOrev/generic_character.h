// The instance of a shape, text or bitmap definition: drawing, measuring and
// hit testing are the definition's, given this instance's transforms.
#pragma once

#include "VuzOrev/character.h"

class character_def;

class generic_character : public character
{
public:
    generic_character(character_def* def, movie* parent, int id);

    void display() override;
    bool calc_my_layer_rgn(float& x_min, float& y_min, float& x_max, float& y_max) override;
    // The definition's test of the point taken back through the world matrix.
    bool point_test(float x, float y) override;

private:
    character_def* m_def;
};
