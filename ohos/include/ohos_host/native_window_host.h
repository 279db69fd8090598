// The platform's side of a native window, for hosts (tests, the demo) that
// stand in for the window system: make, resize and destroy a window, and
// read back the last picture presented to it. Any thread may call these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "native_window/external_window.h"

namespace OhosHost {

// The picture of the last buffer swap: RGBA bytes, top row first.
struct PresentedFrame {
    int width = 0;
    int height = 0;
    uint64_t presents = 0;  // buffer swaps so far
    std::vector<uint8_t> rgba;

    const uint8_t* Pixel(int x, int y) const
    {
        return rgba.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

OHNativeWindow* CreateNativeWindow(int width, int height);
// The buffer of a surface already made on the window keeps its first size:
// a window grown past it presents only what the buffer holds.
void ResizeNativeWindow(OHNativeWindow* window, int width, int height);
// Surfaces still made on the window stop presenting to it.
void DestroyNativeWindow(OHNativeWindow* window);
PresentedFrame ReadPresented(const OHNativeWindow* window);
// From now on the window also keeps the pictures of its last `count` buffer
// swaps (none unless asked), for a host that looks at pictures after others
// have replaced them.
void KeepPresented(OHNativeWindow* window, size_t count);
// The picture of the swap numbered `presents` (the first swap is 1) while
// the window keeps it; empty otherwise.
PresentedFrame ReadPresented(const OHNativeWindow* window, uint64_t presents);

}  // namespace OhosHost
