// Host stand-in for a video output.
#pragma once

#include "ohcamera/camera.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the start, stop and release calls of a video output, and the callbacks that report its
// frames and errors. The callbacks carry the output but no user data, so a handler looks up its
// own state by that pointer.
typedef struct VideoOutput_Callbacks {
    void (*onFrameStart)(Camera_VideoOutput* videoOutput);
    void (*onFrameEnd)(Camera_VideoOutput* videoOutput, int32_t frameCount);
    void (*onError)(Camera_VideoOutput* videoOutput, Camera_ErrorCode errorCode);
} VideoOutput_Callbacks;

Camera_ErrorCode OH_VideoOutput_RegisterCallback(Camera_VideoOutput* videoOutput, VideoOutput_Callbacks* callback);
Camera_ErrorCode OH_VideoOutput_Start(Camera_VideoOutput* videoOutput);
Camera_ErrorCode OH_VideoOutput_Stop(Camera_VideoOutput* videoOutput);
Camera_ErrorCode OH_VideoOutput_Release(Camera_VideoOutput* videoOutput);

#ifdef __cplusplus
}
#endif
