// Host stand-in for the image framework's result codes: success is 0, the
// other values are the host's own.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    IMAGE_SUCCESS = 0,
    IMAGE_BAD_PARAMETER,
    IMAGE_BAD_SOURCE,
    IMAGE_UNSUPPORTED_CONVERSION,
    IMAGE_DECODE_FAILED,
    IMAGE_NO_IMAGE,
} Image_ErrorCode;

typedef struct Image_Size {
    uint32_t width;
    uint32_t height;
} Image_Size;

#ifdef __cplusplus
}
#endif
