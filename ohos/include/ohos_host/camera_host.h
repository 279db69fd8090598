// The platform's side of OHCamera and the image receiver, for hosts that
// stand in for the device: the camera list, the zoom range, and the NV21
// pictures a started video output sends into its image receiver, at its
// profile's highest frame rate on its own thread or, in on-demand mode, one
// per call on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ohcamera/camera.h"

namespace OhosHost {

struct HostCamera {
    std::string id;
    Camera_Position position = CAMERA_POSITION_FRONT;
    std::vector<Camera_VideoProfile> videoProfiles;
};

// By default a front camera "front" and a back camera "back", each with one
// NV21 video profile of 1280 x 720 at 30 frames a second.
void SetCameras(const std::vector<HostCamera>& cameras);
// Every setting below and the camera list back to their defaults, for the
// next test of the process; running cameras go on.
void ResetCameraSettings();
// [1, 10] by default.
void SetZoomRatioRange(float minimum, float maximum);
// The ratio last set on a session; 0 when none was.
float LastZoomRatio();
// The id of the camera whose video output runs; empty when none does.
std::string RunningCamera();

// Pictures sent: the frames of a raw NV21 file in turn (the profile's size,
// chroma rows of (width + 1) / 2 V/U pairs, (height + 1) / 2 of them), or a
// moving pattern when no file is set (empty path).
bool SetCameraFrames(const std::string& path);
// Bytes of padding after each row of the pictures sent; without, the rows
// are packed.
void SetCameraRowPadding(int bytes);
// Buffers that end one byte before their last V/U pair, as a faulty
// driver's would.
void SetCameraShortBuffers(bool shortBuffers);
// The component type images report; NV21 (25) by default.
void SetCameraComponentType(uint32_t type);
void SetCameraOnDemand(bool onDemand);
// One picture from the running video output; false when none runs.
bool DeliverCameraFrame();
// The error callback of the open camera input; false when none is open.
bool InjectCameraInputError(Camera_ErrorCode error);

}  // namespace OhosHost
