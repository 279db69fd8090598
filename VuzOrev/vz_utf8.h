// UTF-8 as the engine's text readers see it: up to six-byte sequences, with
// overlong and forbidden values turned into U+FFFD.
#pragma once

#include <cstdint>

// Decodes the character at *cursor and advances past what it consumed.
// At a zero byte it returns 0 and leaves the cursor on that byte.
uint32_t decode_next_unicode_character(const char** cursor);

// Appends the UTF-8 form of code at buffer[*index] and advances *index; the
// caller leaves room for six bytes. Codes of 0x80000000 and above write
// nothing.
void encode_unicode_character(char* buffer, int* index, uint32_t code);
