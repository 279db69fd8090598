// What showing the host's replace picture takes, read from the size its
// header declares: the decoder with its buffers, the pixels and the texture.
// A picture page's budget grows by it, so that any picture the engine
// accepts (image_size_acceptable) loads whatever the length of its file,
// while nothing beyond its declared size can be made for it.
#pragma once

#include <cstdint>

// 0 when no picture is given or its header gives no size the engine takes.
int64_t replace_picture_bytes(const void* data, int len);
