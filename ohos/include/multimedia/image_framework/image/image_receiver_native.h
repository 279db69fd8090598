// Host stand-in for an image receiver: a surface other producers (the
// camera's video output) send images into, read one by one.
#pragma once

#include <stdint.h>

#include "multimedia/image_framework/image/image_common.h"
#include "multimedia/image_framework/image/image_native.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OH_ImageReceiverOptions OH_ImageReceiverOptions;
typedef struct OH_ImageReceiverNative OH_ImageReceiverNative;
// Runs on the receiver's thread when an image has arrived.
typedef void (*OH_ImageReceiver_OnCallback)(OH_ImageReceiverNative* receiver);

Image_ErrorCode OH_ImageReceiverOptions_Create(OH_ImageReceiverOptions** options);
Image_ErrorCode OH_ImageReceiverOptions_SetSize(OH_ImageReceiverOptions* options, Image_Size size);
Image_ErrorCode OH_ImageReceiverOptions_GetSize(OH_ImageReceiverOptions* options, Image_Size* size);
Image_ErrorCode OH_ImageReceiverOptions_SetCapacity(OH_ImageReceiverOptions* options, int32_t capacity);
Image_ErrorCode OH_ImageReceiverOptions_GetCapacity(OH_ImageReceiverOptions* options, int32_t* capacity);
Image_ErrorCode OH_ImageReceiverOptions_Release(OH_ImageReceiverOptions* options);

Image_ErrorCode OH_ImageReceiverNative_Create(OH_ImageReceiverOptions* options, OH_ImageReceiverNative** receiver);
Image_ErrorCode OH_ImageReceiverNative_GetReceivingSurfaceId(OH_ImageReceiverNative* receiver, uint64_t* surfaceId);
Image_ErrorCode OH_ImageReceiverNative_ReadNextImage(OH_ImageReceiverNative* receiver, OH_ImageNative** image);
Image_ErrorCode OH_ImageReceiverNative_On(OH_ImageReceiverNative* receiver, OH_ImageReceiver_OnCallback callback);
Image_ErrorCode OH_ImageReceiverNative_Release(OH_ImageReceiverNative* receiver);

#ifdef __cplusplus
}
#endif
