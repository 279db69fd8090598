// Host stand-in for the pixel map: decoded pixels the caller copies out.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "multimedia/image_framework/image/image_common.h"

#ifdef __cplusplus
extern "C" {
#endif

// The one decoding format the host decodes to.
enum { PIXEL_FORMAT_RGBA_8888 = 3 };

typedef struct OH_PixelmapNative OH_PixelmapNative;

// Copies the pixels (rows top first, no padding) into `destination`;
// `*size` holds its size on entry and the bytes copied on return.
// BAD_PARAMETER when the buffer is too small.
Image_ErrorCode OH_PixelmapNative_ReadPixels(OH_PixelmapNative* pixelmap, uint8_t* destination, size_t* size);
Image_ErrorCode OH_PixelmapNative_Release(OH_PixelmapNative* pixelmap);

#ifdef __cplusplus
}
#endif
