// Host stand-in for the OHCamera manager: the camera list, capabilities and
// the objects a capture is built from.
#pragma once

#include "ohcamera/camera.h"

#ifdef __cplusplus
extern "C" {
#endif

// Declares C functions that return a Camera_ErrorCode and write their results through pointer
// parameters, so a caller checks the code before using what came back. A device from the camera
// list is the argument both for the capability query and for the camera input, while the session
// is made from the manager alone.
Camera_ErrorCode OH_CameraManager_GetSupportedCameras(Camera_Manager* cameraManager, Camera_Device** cameras,
                                                      uint32_t* size);
// Takes the size along with the array, so a caller keeps the count it got from
// OH_CameraManager_GetSupportedCameras until it gives the list back.
Camera_ErrorCode OH_CameraManager_DeleteSupportedCameras(Camera_Manager* cameraManager, Camera_Device* cameras,
                                                         uint32_t size);
Camera_ErrorCode OH_CameraManager_GetSupportedCameraOutputCapability(Camera_Manager* cameraManager,
                                                                     const Camera_Device* camera,
                                                                     Camera_OutputCapability** capability);
// Receives the pointer by value, so the caller's own variable still holds the old address
// afterwards.
Camera_ErrorCode OH_CameraManager_DeleteSupportedCameraOutputCapability(Camera_Manager* cameraManager,
                                                                        Camera_OutputCapability* capability);
Camera_ErrorCode OH_CameraManager_CreateCaptureSession(Camera_Manager* cameraManager,
                                                       Camera_CaptureSession** captureSession);
Camera_ErrorCode OH_CameraManager_CreateCameraInput(Camera_Manager* cameraManager, const Camera_Device* camera,
                                                    Camera_Input** cameraInput);
// The video output streams into the surface with the given (decimal) id.
Camera_ErrorCode OH_CameraManager_CreateVideoOutput(Camera_Manager* cameraManager,
                                                    const Camera_VideoProfile* profile, const char* surfaceId,
                                                    Camera_VideoOutput** videoOutput);

#ifdef __cplusplus
}
#endif
