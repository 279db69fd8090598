// PlaceObject and PlaceObject2: place, move or replace a character at a depth
// of the timeline that runs the frame.
//
//   PlaceObject  = character_id:u16 depth:u16 matrix:MATRIX [cxform:CXFORM]
//   PlaceObject2 = has_clip_actions:1 has_clip_depth:1 has_name:1 has_ratio:1
//                  has_cxform:1 has_matrix:1 has_character:1 move:1 depth:u16
//                  [character_id:u16] [matrix:MATRIX] [cxform:CXFORMWITHALPHA]
//                  [ratio:u16] [name:STRING] [clip_depth:u16]
//                  ; clip actions are skipped with the rest of the tag
#pragma once

#include <cstdint>
#include <string>

#include "VuzOrev/execute_tag.h"
#include "VuzOrev/swf_cxform.h"
#include "VuzOrev/swf_matrix.h"

class swf_stream;

class place_object_2 : public execute_tag
{
public:
    enum place_type
    {
        PLACE = 0,
        MOVE = 1,
        REPLACE = 2,
    };

    // tag_type is 4 or 26; the movie version is not used.
    void read(swf_stream* in, int tag_type, int movie_version);
    void execute(movie* m) override;
    void execute_state(movie* m) override { execute(m); }
    const char* get_tag_name() override { return "place_object_2"; }

    std::string m_name;
    float m_ratio = 0;
    swf_cxform m_color_transform;
    swf_matrix m_matrix;
    bool m_has_matrix = false;
    bool m_has_cxform = false;
    uint16_t m_depth = 0;
    uint16_t m_character_id = 0;
    uint16_t m_clip_depth = 0;
    place_type m_place_type = PLACE;
};
