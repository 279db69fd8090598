// Host stand-in for a native buffer as an image hands it out: its layout
// and mapping.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OH_NativeBuffer OH_NativeBuffer;

// `stride` is the bytes from one row to the next, in every plane.
typedef struct OH_NativeBuffer_Config {
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t usage;
    int32_t stride;
} OH_NativeBuffer_Config;

void OH_NativeBuffer_GetConfig(OH_NativeBuffer* buffer, OH_NativeBuffer_Config* config);
// The mapping may be read-only.
int32_t OH_NativeBuffer_Map(OH_NativeBuffer* buffer, void** virAddr);
int32_t OH_NativeBuffer_Unmap(OH_NativeBuffer* buffer);

#ifdef __cplusplus
}
#endif
