// What the turns of the loops of an advance, a frame and the host's step
// cost beside the cheapest (a step of a walk over a list in memory, a
// glyph of a text in a missing font), as the work meters charge them:
// measured in a Release build, so that a meter's cap stands for about the
// same time whichever loop fills it.
#pragma once

#include <cstdint>

// A control tag run against its timeline (a virtual call and the tag's
// own work: a move, a colour, a removal mark).
constexpr int64_t k_tag_turns = 4;
// An instance made for a placement and entered into its context.
constexpr int64_t k_instance_turns = 64;
// A run of a text looked at: its font found (or found missing) by id.
constexpr int64_t k_text_record_turns = 2;
// Bytes of an instance name hashed, copied or compared, for a turn.
constexpr int64_t k_name_bytes_per_turn = 16;
// A glyph measured for a region: its outline's mesh set chosen and its
// bounds mapped.
constexpr int64_t k_glyph_region_turns = 16;
