// Host stand-in for a camera input.
#pragma once

#include "ohcamera/camera.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*OH_CameraInput_OnError)(const Camera_Input* cameraInput, Camera_ErrorCode errorCode);

typedef struct CameraInput_Callbacks {
    OH_CameraInput_OnError onError;
} CameraInput_Callbacks;

Camera_ErrorCode OH_CameraInput_RegisterCallback(Camera_Input* cameraInput, CameraInput_Callbacks* callback);
Camera_ErrorCode OH_CameraInput_Open(Camera_Input* cameraInput);
// Closes and frees the input.
Camera_ErrorCode OH_CameraInput_Close(Camera_Input* cameraInput);

#ifdef __cplusplus
}
#endif
