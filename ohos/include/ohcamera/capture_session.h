// Host stand-in for a capture session.
#pragma once

#include <stdbool.h>

#include "ohcamera/camera.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares the C interface of a capture session: its callbacks, its life cycle, and the controls
// for focus, exposure and zoom. An input and a video output are added between BeginConfig and
// CommitConfig, and Start follows the commit. The controls act on the session and not on the
// camera input, and the getters write through pointers because the return value is taken by the
// error code.
typedef enum {
    FOCUS_STATE_SCAN = 0,
    FOCUS_STATE_FOCUSED = 1,
    FOCUS_STATE_UNFOCUSED = 2,
} Camera_FocusState;

// Neither callback gets a user data pointer, so a handler finds its own state through the session
// it is passed.
typedef struct CaptureSession_Callbacks {
    void (*onFocusStateChange)(Camera_CaptureSession* session, Camera_FocusState focusState);
    void (*onError)(Camera_CaptureSession* session, Camera_ErrorCode errorCode);
} CaptureSession_Callbacks;

Camera_ErrorCode OH_CaptureSession_RegisterCallback(Camera_CaptureSession* session, CaptureSession_Callbacks* callback);
Camera_ErrorCode OH_CaptureSession_BeginConfig(Camera_CaptureSession* session);
Camera_ErrorCode OH_CaptureSession_AddInput(Camera_CaptureSession* session, Camera_Input* cameraInput);
Camera_ErrorCode OH_CaptureSession_AddVideoOutput(Camera_CaptureSession* session, Camera_VideoOutput* videoOutput);
Camera_ErrorCode OH_CaptureSession_CommitConfig(Camera_CaptureSession* session);
Camera_ErrorCode OH_CaptureSession_Start(Camera_CaptureSession* session);
Camera_ErrorCode OH_CaptureSession_Stop(Camera_CaptureSession* session);
Camera_ErrorCode OH_CaptureSession_Release(Camera_CaptureSession* session);

Camera_ErrorCode OH_CaptureSession_SetFocusMode(Camera_CaptureSession* session, Camera_FocusMode focusMode);
Camera_ErrorCode OH_CaptureSession_SetExposureMode(Camera_CaptureSession* session, Camera_ExposureMode exposureMode);
Camera_ErrorCode OH_CaptureSession_GetFocusPoint(Camera_CaptureSession* session, Camera_Point* focusPoint);
Camera_ErrorCode OH_CaptureSession_SetFocusPoint(Camera_CaptureSession* session, Camera_Point focusPoint);
Camera_ErrorCode OH_CaptureSession_GetMeteringPoint(Camera_CaptureSession* session, Camera_Point* point);
Camera_ErrorCode OH_CaptureSession_SetMeteringPoint(Camera_CaptureSession* session, Camera_Point point);
// The step comes with the limits, so a caller can bring a wanted bias onto the grid before it
// calls OH_CaptureSession_SetExposureBias.
Camera_ErrorCode OH_CaptureSession_GetExposureBiasRange(Camera_CaptureSession* session, float* minExposureBias,
                                                        float* maxExposureBias, float* step);
Camera_ErrorCode OH_CaptureSession_GetExposureBias(Camera_CaptureSession* session, float* exposureBias);
Camera_ErrorCode OH_CaptureSession_SetExposureBias(Camera_CaptureSession* session, float exposureBias);
Camera_ErrorCode OH_CaptureSession_GetZoomRatioRange(Camera_CaptureSession* session, float* minZoom, float* maxZoom);
Camera_ErrorCode OH_CaptureSession_SetZoomRatio(Camera_CaptureSession* session, float zoom);

#ifdef __cplusplus
}
#endif
