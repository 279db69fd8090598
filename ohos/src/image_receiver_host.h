// What the camera stand-in needs of the image receivers: sending one
// picture into the receiver behind a surface id.
#pragma once

#include <cstdint>
#include <vector>

#include "native_buffer/native_buffer.h"

namespace OhosHost {

// False when no receiver has the id. Runs the receiver's callback on the
// calling thread.
bool SendImage(uint64_t surfaceId, uint32_t componentType, const OH_NativeBuffer_Config& config,
               std::vector<uint8_t> bytes);

}  // namespace OhosHost
