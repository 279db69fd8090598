// The names of the slide transitions and clip effects the document player
// knows, and the families (entrance, emphasis, motion path) they fall into.
// Names compare exactly, case included.
#pragma once

class EffectVocabulary
{
public:
    enum Flag : unsigned
    {
        kRootType = 1,  // a slide transition the player plays
        kClipType = 2,  // a clip effect the player plays
        kEntrance = 4,
        kEmphasis = 8,
        kPath = 16,
        kArc = 32,              // a motion path with curved parts
        kAlreadyBSpline = 64,   // a motion path given in B-spline form
    };

    struct Entry {
        const char* name;
        unsigned flags;
    };

    static const Entry* begin();
    static const Entry* end();
};

bool IsEntranceAnim(const char* type);
bool IsEmphasisAnim(const char* type);
bool IsPathAnim(const char* type);
bool IsPathAnimWithArc(const char* type);
bool IsPathAnimAlreadyBSpline(const char* type);
