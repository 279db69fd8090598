// One animated clip of a page's description: which named object it animates,
// what starts it, its effect and parameters, its place on the page's time
// line and the object's placement it starts from. The player's clip list
// owns the clips; the step tree's arrays only point into it.
#pragma once

#include <string>
#include <vector>

#include "VuzOrev/display_info.h"

// One motion-path offset from the clip's own placement, in pixels.
struct PathPoint {
    float x = 0;
    float y = 0;
};

// An effect colour; -1 in every channel when the description gives none.
struct SwfClipColor {
    float r = -1;
    float g = -1;
    float b = -1;

    bool IsUnset() const { return r == -1 && g == -1 && b == -1; }
    bool IsBlack() const { return r == 0 && g == 0 && b == 0; }
    bool IsWhite() const { return r == 255 && g == 255 && b == 255; }
};

struct SwfClipRegion {
    float x_min = 0;
    float y_min = 0;
    float x_max = 0;
    float y_max = 0;

    float CenterX() const { return (x_min + x_max) / 2; }
    float CenterY() const { return (y_min + y_max) / 2; }
};

class SwfPlayerClip
{
public:
    SwfPlayerClip() = default;
    SwfPlayerClip(const SwfPlayerClip&) = delete;
    SwfPlayerClip& operator=(const SwfPlayerClip&) = delete;

    // Running strictly inside its start and end steps.
    bool IsRunningAt(int step) const { return startStep < step && step < endStep; }

    int number = 0;
    std::string MovieClip;
    std::string Trigger;
    std::string Type;
    std::string Direction;
    std::string Speed;
    bool Forever = false;
    int Amount = 0;
    bool IsExit = false;
    float scaletoX = 0;
    float scaletoY = 0;
    float rotationto = 0;
    float opacity = -1;
    SwfClipColor ForeColor;
    SwfClipColor FontColor;
    float boundTop = 0;
    float boundLeft = 0;
    float boundWidth = 0;
    float boundHeight = 0;
    display_info baseInfo;
    SwfClipRegion region;
    std::vector<SwfPlayerClip*> withChildren;
    std::vector<SwfPlayerClip*> afterChildren;
    std::vector<PathPoint> path;
    int stepLength = 0;
    int groupLength = 0;
    int ownLength = 0;
    int startStep = 0;
    int endStep = 0;
};

// Visits a step head's group in tree order: the head, its with-children,
// then each after-child followed by its with-children.
template <class Visit>
void VisitGroup(SwfPlayerClip* head, Visit visit)
{
    visit(head);
    for (SwfPlayerClip* with : head->withChildren)
        visit(with);
    for (SwfPlayerClip* after : head->afterChildren) {
        visit(after);
        for (SwfPlayerClip* with : after->withChildren)
            visit(with);
    }
}
