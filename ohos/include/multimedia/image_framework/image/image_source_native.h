// Host stand-in for the image source: PNG files decoded with libpng.
#pragma once

#include <stdint.h>

#include "multimedia/image_framework/image/image_common.h"
#include "multimedia/image_framework/image/pixelmap_native.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OH_ImageSourceNative OH_ImageSourceNative;
typedef struct OH_ImageSource_Info OH_ImageSource_Info;
typedef struct OH_DecodingOptions OH_DecodingOptions;

// Reads the whole file from the start; the caller keeps and closes `fd`.
Image_ErrorCode OH_ImageSourceNative_CreateFromFd(int32_t fd, OH_ImageSourceNative** source);
Image_ErrorCode OH_ImageSourceNative_GetImageInfo(OH_ImageSourceNative* source, int32_t index,
                                                  OH_ImageSource_Info* info);
Image_ErrorCode OH_ImageSourceNative_CreatePixelmap(OH_ImageSourceNative* source, OH_DecodingOptions* options,
                                                    OH_PixelmapNative** pixelmap);
Image_ErrorCode OH_ImageSourceNative_Release(OH_ImageSourceNative* source);

Image_ErrorCode OH_ImageSourceInfo_Create(OH_ImageSource_Info** info);
Image_ErrorCode OH_ImageSourceInfo_GetWidth(OH_ImageSource_Info* info, uint32_t* width);
Image_ErrorCode OH_ImageSourceInfo_GetHeight(OH_ImageSource_Info* info, uint32_t* height);
Image_ErrorCode OH_ImageSourceInfo_Release(OH_ImageSource_Info* info);

Image_ErrorCode OH_DecodingOptions_Create(OH_DecodingOptions** options);
// Only PIXEL_FORMAT_RGBA_8888 decodes; another format fails the decode.
Image_ErrorCode OH_DecodingOptions_SetPixelFormat(OH_DecodingOptions* options, int32_t pixelFormat);
Image_ErrorCode OH_DecodingOptions_Release(OH_DecodingOptions* options);

#ifdef __cplusplus
}
#endif
