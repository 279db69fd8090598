// stdio streams for files at fixed names in folders that other programs may
// write to: a symlink planted at the name is refused, never followed.
#pragma once

#include <cstdio>

// `mode` as for fopen ("r", "w", "a", each with an optional '+'; 'b' and 't'
// change nothing). Null when the file cannot be opened or is a symlink.
FILE* FopenNoFollow(const char* path, const char* mode);
