// Base of every shareable definition a file makes (shapes, texts, sprites,
// bitmaps, fonts). Definitions are parsed once and never changed by
// playback; they live in their engine context's sets until
// free_all_resource().
#pragma once

class character_def;
class font_def;

class resource_def
{
public:
    resource_def() = default;
    virtual ~resource_def() = default;

    resource_def(const resource_def&) = delete;
    resource_def& operator=(const resource_def&) = delete;

    virtual font_def* cast_to_font() { return nullptr; }
    virtual character_def* cast_to_character_def() { return nullptr; }
};
