// Host stand-in for the OHCamera types and the camera manager: the calls
// our camera class makes, with the values it relies on.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Zero is success and the failures are large positive numbers with gaps, so compare with CAMERA_OK
// and do not index by the code.
typedef enum {
    CAMERA_OK = 0,
    CAMERA_INVALID_ARGUMENT = 7400101,
    CAMERA_OPERATION_NOT_ALLOWED = 7400102,
    CAMERA_SESSION_NOT_CONFIG = 7400103,
    CAMERA_SESSION_NOT_RUNNING = 7400104,
    CAMERA_SERVICE_FATAL_ERROR = 7400201,
} Camera_ErrorCode;

typedef enum {
    CAMERA_POSITION_UNSPECIFIED = 0,
    CAMERA_POSITION_BACK = 1,
    CAMERA_POSITION_FRONT = 2,
} Camera_Position;

typedef enum {
    CAMERA_TYPE_DEFAULT = 0,
} Camera_Type;

typedef enum {
    CAMERA_CONNECTION_BUILT_IN = 0,
} Camera_Connection;

// The format decides the bytes a frame needs: without row padding, 640x480 in YUV_420_SP is 307200
// of luma plus 153600 of interleaved chroma, 460800 in all, against 1228800 in RGBA_8888. JPEG is
// compressed, so its size varies.
typedef enum {
    CAMERA_FORMAT_RGBA_8888 = 3,
    CAMERA_FORMAT_YUV_420_SP = 1003,
    CAMERA_FORMAT_JPEG = 2000,
} Camera_Format;

typedef enum {
    FOCUS_MODE_MANUAL = 0,
    FOCUS_MODE_CONTINUOUS_AUTO = 1,
} Camera_FocusMode;

typedef enum {
    EXPOSURE_MODE_LOCKED = 0,
    EXPOSURE_MODE_AUTO = 1,
    EXPOSURE_MODE_CONTINUOUS_AUTO = 2,
} Camera_ExposureMode;

typedef struct Camera_Size {
    uint32_t width;
    uint32_t height;
} Camera_Size;

typedef struct Camera_Profile {
    Camera_Format format;
    Camera_Size size;
} Camera_Profile;

// A fixed rate has `min` equal to `max`, such as 30 and 30.
typedef struct Camera_FrameRateRange {
    uint32_t min;
    uint32_t max;
} Camera_FrameRateRange;

typedef struct Camera_VideoProfile {
    Camera_Format format;
    Camera_Size size;
    Camera_FrameRateRange range;
} Camera_VideoProfile;

typedef struct Camera_Point {
    double x;
    double y;
} Camera_Point;

// `cameraId` is a pointer, so copying the struct does not copy the string: the copy is good only
// as long as the original's text.
typedef struct Camera_Device {
    char* cameraId;
    Camera_Position cameraPosition;
    Camera_Type cameraType;
    Camera_Connection connectionType;
} Camera_Device;

// Lists of pointers to profiles, each with its count.
typedef struct Camera_OutputCapability {
    // An array of pointers: previewProfiles[i] is itself a Camera_Profile*, for i below
    // previewProfilesSize, so a count of 0 leaves nothing to read.
    Camera_Profile** previewProfiles;
    uint32_t previewProfilesSize;
    Camera_Profile** photoProfiles;
    uint32_t photoProfilesSize;
    // These entries are of another type than the two lists above, since a video profile also
    // carries a frame rate range.
    Camera_VideoProfile** videoProfiles;
    uint32_t videoProfilesSize;
} Camera_OutputCapability;

typedef struct Camera_Manager Camera_Manager;
typedef struct Camera_Input Camera_Input;
typedef struct Camera_CaptureSession Camera_CaptureSession;
typedef struct Camera_VideoOutput Camera_VideoOutput;
typedef struct Camera_PreviewOutput Camera_PreviewOutput;

// Hands the manager out through the double pointer; it goes back through
// OH_Camera_DeleteCameraManager.
Camera_ErrorCode OH_Camera_GetCameraManager(Camera_Manager** cameraManager);
Camera_ErrorCode OH_Camera_DeleteCameraManager(Camera_Manager* cameraManager);

#ifdef __cplusplus
}
#endif
