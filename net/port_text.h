// The port of a "host:port" text, as the URL and the proxy description read it.
#pragma once

#include "base/types.h"

// The decimal digits at the start of text, kept as their low 16 bits; no
// digit reads as 0. Never overflows, whatever the length.
inline WORD ReadPortText(const char* text)
{
    WORD port = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        port = static_cast<WORD>(port * 10 + (*text - '0'));
    }
    return port;
}
