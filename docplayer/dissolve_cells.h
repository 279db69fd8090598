// The cell order shared by the dissolve transition and the dissolve effect.
#pragma once

constexpr int kDissolveGroups = 32;
constexpr int kDissolveGroupSize = 32;
extern const int kDissolveCells[kDissolveGroups][kDissolveGroupSize];
