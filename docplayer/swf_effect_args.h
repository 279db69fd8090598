// What a clip effect builder is given besides the display-state copy: the
// object's rectangle and the stage size in twips, the direction word, the
// progress, and the exit flag and spoke count a few builders use.
#pragma once

#include <string>

struct SwfEffectArgs {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    float W = 0;
    float H = 0;
    std::string direction;
    float p = 0;
    bool isExit = false;
    int spokes = 0;

    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
    bool Is(const char* word) const { return direction == word; }
};
