// Host stand-in for the image framework's result codes: success is 0, the
// other values are the host's own.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    IMAGE_SUCCESS = 0,
    IMAGE_BAD_PARAMETER,
    IMAGE_BAD_SOURCE,
    IMAGE_UNSUPPORTED_CONVERSION,
    IMAGE_DECODE_FAILED,
} Image_ErrorCode;

#ifdef __cplusplus
}
#endif
