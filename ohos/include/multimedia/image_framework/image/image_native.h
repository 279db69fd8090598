// Host stand-in for one image read from an image receiver.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "multimedia/image_framework/image/image_common.h"
#include "native_buffer/native_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

// Component types of an image's planes.
enum {
    OH_IMAGE_COMPONENT_FORMAT_YUV_Y = 1,
    OH_IMAGE_COMPONENT_FORMAT_JPEG = 4,
    OH_IMAGE_COMPONENT_FORMAT_YCRCB_420_SP = 25,
};

typedef struct OH_ImageNative OH_ImageNative;

// With `types` null, only the count is given.
Image_ErrorCode OH_ImageNative_GetComponentTypes(OH_ImageNative* image, uint32_t** types, size_t* typeSize);
Image_ErrorCode OH_ImageNative_GetByteBuffer(OH_ImageNative* image, uint32_t componentType,
                                             OH_NativeBuffer** nativeBuffer);
// Bytes of the component's buffer.
Image_ErrorCode OH_ImageNative_GetBufferSize(OH_ImageNative* image, uint32_t componentType, size_t* size);
Image_ErrorCode OH_ImageNative_Release(OH_ImageNative* image);

#ifdef __cplusplus
}
#endif
