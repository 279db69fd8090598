// Runs the one platform camera and delivers its pictures as NV21 to one
// receiver, at most one every 30 ms. The camera streams into an image
// receiver that it makes on first start; each image is handed over
// synchronously on the receiver's thread and released (one whose buffer is
// shorter than its picture is dropped). Start and stop come
// from the JS thread; the receiver is process-wide and may be swapped from
// any thread: after SetListener returns, no delivery runs on the old one.
// Stop and the camera's destruction let the receiver go the same way.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "multimedia/image_framework/image/image_receiver_native.h"
#include "ohcamera/camera_input.h"
#include "ohcamera/capture_session.h"
#include "ohcamera/preview_output.h"
#include "ohcamera/video_output.h"
#include "platform/camera/frame_info.h"
#include "platform/object_holder.h"

// What the camera should deliver.
struct StCaptureInfo {
    float zoomRatio = 0.6f;
    std::string cameraId;  // empty: any camera at the position
    Camera_Position position = CAMERA_POSITION_FRONT;
    Camera_Format format = CAMERA_FORMAT_YUV_420_SP;
    int width = 1280;
    int height = 720;
};

struct StCameraProfile {
    Camera_Format format;
    int width;
    int height;
};

struct StCameraVideoProfile {
    Camera_Format format;
    int width;
    int height;
    int minFps;
    int maxFps;
};

// One entry of the device's camera list.
struct StCameraDetails {
    std::string cameraId;
    int position = CAMERA_POSITION_FRONT;
    int type = 0;
    int connectionType = 0;
    std::vector<StCameraProfile> photoProfiles;
    std::vector<StCameraProfile> previewProfiles;
    std::vector<StCameraVideoProfile> videoProfiles;
};

class CxCamera
{
public:
    CxCamera();
    ~CxCamera();
    CxCamera(const CxCamera&) = delete;
    CxCamera& operator=(const CxCamera&) = delete;

    // Makes the image receiver once.
    void Init();
    void UnInit();
    void Start(IVideoInputStatus* receiver);
    void Stop();
    static void SetListener(IVideoInputStatus* receiver);
    // Applied on a started front camera, clamped to its range.
    void SetZoomRatio(float ratio);
    // A started camera restarts with the new size or position.
    void SetSize(int width, int height);
    void SetCamera(Camera_Position position);
    void SetMirror(bool mirror) { m_mirror = mirror; }
    bool IsMirror() const { return m_mirror; }
    // Degrees to turn a picture upright: 270 for the front camera.
    int GetRotation() const;
    void CameraInputError(const Camera_Input* input, int code);
    static void GetCameraList(std::vector<StCameraDetails>& list);

private:
    static void OnImageArrive(OH_ImageReceiverNative* receiver);
    // Steps of a start up to the committed configuration; false after
    // logging the failed step.
    bool ConfigureSession();
    void ApplyFocusAndExposure();
    // Changes what a started camera delivers between its stop and start.
    void Restart(const std::function<void()>& change);
    void ReleaseCapture();

    std::atomic<bool> m_mirror{false};  // read on the receiver's thread
    bool m_started = false;
    bool m_ready = false;
    std::string m_surfaceId;
    OH_ImageReceiverNative* m_receiver = nullptr;
    StCaptureInfo m_info;
    ObjectHolder<Camera_Input> m_input;
    ObjectHolder<Camera_PreviewOutput> m_preview;
    ObjectHolder<Camera_CaptureSession> m_session;
    ObjectHolder<Camera_VideoOutput> m_video;
};
