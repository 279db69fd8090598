// OHCamera stand-in: a camera list of the host's choosing, sessions that
// check their configuration order, and video outputs that send NV21
// pictures into their image receiver.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "image_receiver_host.h"
#include "multimedia/image_framework/image/image_native.h"
#include "ohcamera/camera_input.h"
#include "ohcamera/camera_manager.h"
#include "ohcamera/capture_session.h"
#include "ohcamera/preview_output.h"
#include "ohcamera/video_output.h"
#include "ohos_host/camera_host.h"

// Carries no state: the cameras and settings live in CameraWorld, so any manager handle gives the
// same answers, and deleting one leaves inputs, sessions and outputs as they were.
struct Camera_Manager {
};

struct Camera_PreviewOutput {
};

// Belongs to the caller from OH_CameraManager_CreateCameraInput until OH_CameraInput_Close. In
// between it is listed in CameraWorld::inputs, which is how InjectCameraInputError finds its
// callbacks.
struct Camera_Input {
    std::string cameraId;
    CameraInput_Callbacks callbacks = {};
    bool open = false;
};

struct Camera_VideoOutput {
    Camera_VideoProfile profile = {};
    // Id of the receiver that gets the pictures. SendImage looks it up for each frame, so the
    // output holds no pointer to the receiver.
    uint64_t surfaceId = 0;
    VideoOutput_Callbacks callbacks = {};
    // Empty until CommitConfig copies the input's id here. OH_VideoOutput_Start takes an empty id
    // to mean that no session has committed this output.
    std::string cameraId;
    // Atomic because the pacing thread polls it while StopOutput clears it from another thread.
    std::atomic<bool> started{false};
    std::thread pacer;
    // Pictures made so far. Stop does not reset it, so a restarted output carries on in the file
    // or pattern where it left off.
    uint64_t frames = 0;
};

// While configuring is set, inputs and outputs can be added and committed; committed opens Start
// and the focus, metering and exposure setters. The input and output are borrowed: releasing the
// session does not free them.
struct Camera_CaptureSession {
    CaptureSession_Callbacks callbacks = {};
    Camera_Input* input = nullptr;
    Camera_VideoOutput* output = nullptr;
    bool configuring = false;
    bool committed = false;
    bool running = false;
};

namespace {

constexpr uint32_t kDefaultWidth = 1280;
constexpr uint32_t kDefaultHeight = 720;
constexpr uint32_t kDefaultFps = 30;

// A camera with a single video profile whose lowest and highest frame rates are equal.
OhosHost::HostCamera DefaultCamera(const char* id, Camera_Position position)
{
    OhosHost::HostCamera camera;
    camera.id = id;
    camera.position = position;
    camera.videoProfiles.push_back(
        {CAMERA_FORMAT_YUV_420_SP, {kDefaultWidth, kDefaultHeight}, {kDefaultFps, kDefaultFps}});
    return camera;
}

// The host's settings and what runs. Never destroyed: a pacing thread may
// outlive static destruction order.
struct CameraWorld {
    std::mutex mutex;
    std::vector<OhosHost::HostCamera> cameras = {DefaultCamera("front", CAMERA_POSITION_FRONT),
                                                 DefaultCamera("back", CAMERA_POSITION_BACK)};
    float zoomMinimum = 1.0f;
    float zoomMaximum = 10.0f;
    // Outside the default zoom range, so with that range 0 means that no ratio has been accepted
    // yet.
    float lastZoom = 0.0f;
    // Packed pictures back to back, without row padding. SendFrame cuts them up by the output's
    // size, and falls back to the pattern when there is not one whole picture.
    std::vector<uint8_t> fileFrames;
    int rowPadding = 0;
    uint32_t componentType = OH_IMAGE_COMPONENT_FORMAT_YCRCB_420_SP;
    bool onDemand = false;
    bool shortBuffers = false;
    // Each input created and not yet closed. Sets of pointers are ordered by address, so begin()
    // is not necessarily the oldest entry.
    std::set<Camera_Input*> inputs;
    // Outputs between Start and Stop. StopOutput must erase an output before it is deleted, since
    // RunningCamera and DeliverCameraFrame dereference what they find here.
    std::set<Camera_VideoOutput*> runningOutputs;
};

// The first call creates the world, and the language makes that initialisation happen once even
// with several threads. Lock its mutex before using the fields.
CameraWorld& World()
{
    static CameraWorld* world = new CameraWorld;
    return *world;
}

// The caller must hold world.mutex and drop the pointer with it, since SetCameras replaces the
// list it points into. The first match wins if ids repeat.
const OhosHost::HostCamera* FindCamera(const CameraWorld& world, const std::string& id)
{
    for (const OhosHost::HostCamera& camera : world.cameras) {
        if (camera.id == id) {
            return &camera;
        }
    }
    return nullptr;
}

// NV21 as the platform lays it out: the Y rows, then (height + 1) / 2 rows
// of (width + 1) / 2 V/U pairs, so that odd sizes keep their last column
// and row.
struct Nv21Layout {
    // An even width gives chromaWidth == width; an odd one gives one byte more. A 5x3 picture has
    // chromaWidth 6 and chromaRows 2, so PackedBytes is 15 + 12 = 27.
    Nv21Layout(int pictureWidth, int pictureHeight)
        : width(static_cast<size_t>(pictureWidth)),
          height(static_cast<size_t>(pictureHeight)),
          chromaWidth((width + 1) / 2 * 2),
          chromaRows((height + 1) / 2)
    {
    }
    size_t PackedBytes() const { return width * height + chromaWidth * chromaRows; }

    // Members are initialised in the order declared here, so width and height must stay ahead of
    // the chroma sizes computed from them.
    size_t width;
    size_t height;
    size_t chromaWidth;
    size_t chromaRows;
};

// The packed picture in rows `stride` bytes apart, in a buffer of whole rows.
std::vector<uint8_t> PadRows(const std::vector<uint8_t>& packed, const Nv21Layout& layout, size_t stride)
{
    // The stride must be at least chromaWidth. SendFrame only pads when stride > width, and width
    // + 1 already covers the extra chroma byte of an odd width. The padding bytes are zero.
    std::vector<uint8_t> bytes(stride * (layout.height + layout.chromaRows), 0);
    const uint8_t* from = packed.data();
    for (size_t row = 0; row < layout.height; ++row, from += layout.width) {
        std::memcpy(bytes.data() + row * stride, from, layout.width);
    }
    for (size_t row = 0; row < layout.chromaRows; ++row, from += layout.chromaWidth) {
        // The chroma rows follow straight after the Y rows, so row 0 of the V/U pairs lands at
        // stride * height.
        std::memcpy(bytes.data() + (layout.height + row) * stride, from, layout.chromaWidth);
    }
    return bytes;
}

// One NV21 picture of the output's size: the next file frame, or a pattern
// that moves with the frame count. Rows are padded as the host asked; the
// buffer is sized exactly, so that a read past its end shows.
void SendFrame(Camera_VideoOutput* output)
{
    const int width = static_cast<int>(output->profile.size.width);
    const int height = static_cast<int>(output->profile.size.height);
    const Nv21Layout layout(width, height);
    const size_t frameBytes = layout.PackedBytes();
    OH_NativeBuffer_Config config = {};
    uint32_t componentType = 0;
    bool shortBuffers = false;
    std::vector<uint8_t> packed(frameBytes);
    {
        // The settings are read afresh for each picture, so a change made by the host shows from
        // the next frame of a running output. The lock ends before SendImage, which runs the
        // receiver's callback on this thread; a callback that touches the camera settings would
        // otherwise block on this mutex.
        CameraWorld& world = World();
        std::lock_guard<std::mutex> lock(world.mutex);
        config.stride = width + world.rowPadding;
        componentType = world.componentType;
        shortBuffers = world.shortBuffers;
        // Counts whole pictures only. At 1280x720 a picture is 1382400 bytes, so a file of 3000000
        // bytes holds 2 and the rest is ignored. The division relies on CreateVideoOutput refusing
        // a zero width or height.
        const size_t fileFrames = world.fileFrames.size() / frameBytes;
        if (fileFrames > 0) {
            // The file loops: with 2 pictures, frames 0, 1, 2 and 3 take pictures 0, 1, 0 and 1.
            const size_t at = (output->frames % fileFrames) * frameBytes;
            std::memcpy(packed.data(), world.fileFrames.data() + at, frameBytes);
        } else {
            for (size_t i = 0; i < frameBytes; ++i) {
                // The sum wraps at 256, so each byte rises by 3 from one frame to the next: byte 1
                // is 7 in frame 0 and 10 in frame 1, and byte 37 is 259 - 256 = 3 in frame 0.
                packed[i] = static_cast<uint8_t>(i * 7 + output->frames * 3);
            }
        }
    }
    ++output->frames;
    config.width = width;
    config.height = height;
    config.format = CAMERA_FORMAT_YUV_420_SP;
    // Without padding the packed picture is moved rather than copied, so packed must not be read
    // after this.
    std::vector<uint8_t> bytes =
        config.stride > width ? PadRows(packed, layout, static_cast<size_t>(config.stride)) : std::move(packed);
    // Drops the last byte of the final V/U pair, along with the padding behind it. At 1280x720
    // with 64 bytes of padding the stride is 1344 and the last pair ends at 1344 * 1079 + 1280 =
    // 1451456, so 1451455 bytes are sent. The config still describes the full picture.
    if (shortBuffers) {
        const size_t lastPairEnd = config.stride > width ? static_cast<size_t>(config.stride) *
                                                               (layout.height + layout.chromaRows - 1) +
                                                               layout.chromaWidth
                                                         : frameBytes;
        bytes = std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(lastPairEnd) - 1);
    }
    // The result is not used: a picture for an unknown surface id is dropped and the output keeps
    // running.
    OhosHost::SendImage(output->surfaceId, componentType, config, std::move(bytes));
}

// Also fine for an output that never started or runs on demand, as there is then no thread to
// join. It must run on a thread other than the pacer, because a thread cannot join itself; that
// rules out calling it from a receiver callback the pacer is running.
void StopOutput(Camera_VideoOutput* output)
{
    {
        CameraWorld& world = World();
        // Released before the join below: the pacer takes this mutex in SendFrame, so joining
        // while holding it would deadlock.
        std::lock_guard<std::mutex> lock(world.mutex);
        world.runningOutputs.erase(output);
    }
    output->started = false;
    if (output->pacer.joinable()) {
        // Waits for the frame being sent and the sleep after it. Once it returns the pacer no
        // longer uses the output, which may then be deleted or started again.
        output->pacer.join();
    }
}

}  // namespace

extern "C" {

Camera_ErrorCode OH_Camera_GetCameraManager(Camera_Manager** cameraManager)
{
    if (cameraManager == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *cameraManager = new Camera_Manager;
    return CAMERA_OK;
}

Camera_ErrorCode OH_Camera_DeleteCameraManager(Camera_Manager* cameraManager)
{
    delete cameraManager;
    return CAMERA_OK;
}

// Hands out copies that stay valid when the host changes the list. The caller returns them through
// DeleteSupportedCameras, even when the size is 0, since an array is allocated then too.
Camera_ErrorCode OH_CameraManager_GetSupportedCameras(Camera_Manager* cameraManager, Camera_Device** cameras,
                                                      uint32_t* size)
{
    if (cameraManager == nullptr || cameras == nullptr || size == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    *size = static_cast<uint32_t>(world.cameras.size());
    *cameras = new Camera_Device[world.cameras.size()];
    for (size_t i = 0; i < world.cameras.size(); ++i) {
        const OhosHost::HostCamera& camera = world.cameras[i];
        (*cameras)[i] = {strdup(camera.id.c_str()), camera.position, CAMERA_TYPE_DEFAULT, CAMERA_CONNECTION_BUILT_IN};
    }
    return CAMERA_OK;
}

// The size must be the one GetSupportedCameras returned: a smaller one leaks ids, a larger one
// reads past the array.
Camera_ErrorCode OH_CameraManager_DeleteSupportedCameras(Camera_Manager* cameraManager, Camera_Device* cameras,
                                                         uint32_t size)
{
    if (cameraManager == nullptr || cameras == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < size; ++i) {
        // The ids come from strdup, so they go back through free, while the array itself was made
        // with new[].
        free(cameras[i].cameraId);
    }
    delete[] cameras;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CameraManager_GetSupportedCameraOutputCapability(Camera_Manager* cameraManager,
                                                                     const Camera_Device* camera,
                                                                     Camera_OutputCapability** capability)
{
    if (cameraManager == nullptr || camera == nullptr || capability == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    // Looked up by id alone, so a Camera_Device from an earlier list still works as long as a
    // camera with that id is present.
    const OhosHost::HostCamera* found = FindCamera(world, camera->cameraId);
    if (found == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    // Value-initialised, so whatever is not filled in below stays zero or null. Only the video
    // profiles are reported.
    auto* made = new Camera_OutputCapability{};
    made->videoProfilesSize = static_cast<uint32_t>(found->videoProfiles.size());
    made->videoProfiles = new Camera_VideoProfile*[found->videoProfiles.size()];
    for (size_t i = 0; i < found->videoProfiles.size(); ++i) {
        // Each profile is its own allocation, matching the per-entry delete in
        // DeleteSupportedCameraOutputCapability.
        made->videoProfiles[i] = new Camera_VideoProfile(found->videoProfiles[i]);
    }
    *capability = made;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CameraManager_DeleteSupportedCameraOutputCapability(Camera_Manager* cameraManager,
                                                                        Camera_OutputCapability* capability)
{
    if (cameraManager == nullptr || capability == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    for (uint32_t i = 0; i < capability->videoProfilesSize; ++i) {
        delete capability->videoProfiles[i];
    }
    delete[] capability->videoProfiles;
    delete capability;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CameraManager_CreateCaptureSession(Camera_Manager* cameraManager,
                                                       Camera_CaptureSession** captureSession)
{
    if (cameraManager == nullptr || captureSession == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *captureSession = new Camera_CaptureSession;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CameraManager_CreateCameraInput(Camera_Manager* cameraManager, const Camera_Device* camera,
                                                    Camera_Input** cameraInput)
{
    if (cameraManager == nullptr || camera == nullptr || cameraInput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    // Only the id is checked and kept. If the host removes the camera later, the input stays
    // usable.
    if (FindCamera(world, camera->cameraId) == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *cameraInput = new Camera_Input;
    (*cameraInput)->cameraId = camera->cameraId;
    world.inputs.insert(*cameraInput);
    return CAMERA_OK;
}

Camera_ErrorCode OH_CameraManager_CreateVideoOutput(Camera_Manager* cameraManager,
                                                    const Camera_VideoProfile* profile, const char* surfaceId,
                                                    Camera_VideoOutput** videoOutput)
{
    // A zero width or height is refused because SendFrame divides by the picture's byte count.
    if (cameraManager == nullptr || profile == nullptr || surfaceId == nullptr || videoOutput == nullptr ||
        profile->size.width == 0 || profile->size.height == 0) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *videoOutput = new Camera_VideoOutput;
    (*videoOutput)->profile = *profile;
    (*videoOutput)->surfaceId = std::strtoull(surfaceId, nullptr, 10);
    return CAMERA_OK;
}

// Takes the world's lock because InjectCameraInputError may read the callbacks from another
// thread.
Camera_ErrorCode OH_CameraInput_RegisterCallback(Camera_Input* cameraInput, CameraInput_Callbacks* callback)
{
    if (cameraInput == nullptr || callback == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(World().mutex);
    cameraInput->callbacks = *callback;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CameraInput_Open(Camera_Input* cameraInput)
{
    if (cameraInput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    cameraInput->open = true;
    return CAMERA_OK;
}

// Frees the input, so it must not be used afterwards. A session that holds it needs to have been
// committed already, because CommitConfig reads the input's camera id.
Camera_ErrorCode OH_CameraInput_Close(Camera_Input* cameraInput)
{
    if (cameraInput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    {
        CameraWorld& world = World();
        std::lock_guard<std::mutex> lock(world.mutex);
        // Unlisted before the delete, so that InjectCameraInputError cannot pick up a freed input.
        world.inputs.erase(cameraInput);
    }
    delete cameraInput;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_RegisterCallback(Camera_CaptureSession* session, CaptureSession_Callbacks* callback)
{
    if (session == nullptr || callback == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    session->callbacks = *callback;
    return CAMERA_OK;
}

// Can be called again on a committed session. The earlier input, output and committed flag are
// kept, so a second commit only needs what changes.
Camera_ErrorCode OH_CaptureSession_BeginConfig(Camera_CaptureSession* session)
{
    if (session == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    session->configuring = true;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_AddInput(Camera_CaptureSession* session, Camera_Input* cameraInput)
{
    // An unopened input is reported as a bad argument, even when the session is not being
    // configured either.
    if (session == nullptr || cameraInput == nullptr || !cameraInput->open) {
        return CAMERA_INVALID_ARGUMENT;
    }
    if (!session->configuring) {
        return CAMERA_OPERATION_NOT_ALLOWED;
    }
    // A session has one input; adding another replaces it.
    session->input = cameraInput;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_AddVideoOutput(Camera_CaptureSession* session, Camera_VideoOutput* videoOutput)
{
    if (session == nullptr || videoOutput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    if (!session->configuring) {
        return CAMERA_OPERATION_NOT_ALLOWED;
    }
    session->output = videoOutput;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_CommitConfig(Camera_CaptureSession* session)
{
    if (session == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    // A refused commit changes nothing, so the caller can add what is missing and commit again.
    if (!session->configuring || session->input == nullptr || session->output == nullptr) {
        return CAMERA_OPERATION_NOT_ALLOWED;
    }
    session->configuring = false;
    session->committed = true;
    // Copied, so that OH_VideoOutput_Start and RunningCamera need neither the session nor the
    // input later on.
    session->output->cameraId = session->input->cameraId;
    return CAMERA_OK;
}

// Sends no pictures by itself; OH_VideoOutput_Start does that.
Camera_ErrorCode OH_CaptureSession_Start(Camera_CaptureSession* session)
{
    if (session == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    if (!session->committed) {
        return CAMERA_SESSION_NOT_CONFIG;
    }
    session->running = true;
    return CAMERA_OK;
}

// Leaves the session committed, so it can start again without new configuration. A video output
// keeps sending until its own Stop.
Camera_ErrorCode OH_CaptureSession_Stop(Camera_CaptureSession* session)
{
    if (session == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    session->running = false;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_Release(Camera_CaptureSession* session)
{
    delete session;
    return CAMERA_OK;
}

// The mode itself is not looked at; the call only checks that the session is committed. A null
// session gives CAMERA_SESSION_NOT_CONFIG here, as in the other setters of this form.
Camera_ErrorCode OH_CaptureSession_SetFocusMode(Camera_CaptureSession* session, Camera_FocusMode)
{
    return session != nullptr && session->committed ? CAMERA_OK : CAMERA_SESSION_NOT_CONFIG;
}

Camera_ErrorCode OH_CaptureSession_SetExposureMode(Camera_CaptureSession* session, Camera_ExposureMode)
{
    return session != nullptr && session->committed ? CAMERA_OK : CAMERA_SESSION_NOT_CONFIG;
}

// A fixed answer that needs no commit and does not follow SetFocusPoint, which stores nothing. The
// metering point and the exposure bias work the same way.
Camera_ErrorCode OH_CaptureSession_GetFocusPoint(Camera_CaptureSession* session, Camera_Point* focusPoint)
{
    if (session == nullptr || focusPoint == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *focusPoint = {0.5, 0.5};
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_SetFocusPoint(Camera_CaptureSession* session, Camera_Point)
{
    return session != nullptr && session->committed ? CAMERA_OK : CAMERA_SESSION_NOT_CONFIG;
}

Camera_ErrorCode OH_CaptureSession_GetMeteringPoint(Camera_CaptureSession* session, Camera_Point* point)
{
    if (session == nullptr || point == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *point = {0.5, 0.5};
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_SetMeteringPoint(Camera_CaptureSession* session, Camera_Point)
{
    return session != nullptr && session->committed ? CAMERA_OK : CAMERA_SESSION_NOT_CONFIG;
}

Camera_ErrorCode OH_CaptureSession_GetExposureBiasRange(Camera_CaptureSession* session, float* minExposureBias,
                                                        float* maxExposureBias, float* step)
{
    if (session == nullptr || minExposureBias == nullptr || maxExposureBias == nullptr || step == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *minExposureBias = -4.0f;
    *maxExposureBias = 4.0f;
    *step = 0.1f;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_GetExposureBias(Camera_CaptureSession* session, float* exposureBias)
{
    if (session == nullptr || exposureBias == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    *exposureBias = 0.0f;
    return CAMERA_OK;
}

Camera_ErrorCode OH_CaptureSession_SetExposureBias(Camera_CaptureSession* session, float)
{
    return session != nullptr && session->committed ? CAMERA_OK : CAMERA_SESSION_NOT_CONFIG;
}

Camera_ErrorCode OH_CaptureSession_GetZoomRatioRange(Camera_CaptureSession* session, float* minZoom, float* maxZoom)
{
    if (session == nullptr || minZoom == nullptr || maxZoom == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    *minZoom = world.zoomMinimum;
    *maxZoom = world.zoomMaximum;
    return CAMERA_OK;
}

// Both ends of the range are allowed: with the default 1 to 10, 10 is accepted and 10.5 refused. A
// refused ratio leaves lastZoom alone. The value is shared by all sessions, and no commit is
// needed.
Camera_ErrorCode OH_CaptureSession_SetZoomRatio(Camera_CaptureSession* session, float zoom)
{
    if (session == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    if (zoom < world.zoomMinimum || zoom > world.zoomMaximum) {
        return CAMERA_INVALID_ARGUMENT;
    }
    world.lastZoom = zoom;
    return CAMERA_OK;
}

Camera_ErrorCode OH_VideoOutput_RegisterCallback(Camera_VideoOutput* videoOutput, VideoOutput_Callbacks* callback)
{
    if (videoOutput == nullptr || callback == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    videoOutput->callbacks = *callback;
    return CAMERA_OK;
}

Camera_ErrorCode OH_VideoOutput_Start(Camera_VideoOutput* videoOutput)
{
    if (videoOutput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    if (videoOutput->cameraId.empty()) {
        return CAMERA_SESSION_NOT_CONFIG;
    }
    // The exchange lets one caller through. A second Start succeeds without effect, where
    // assigning a new thread over a running one would end the program.
    if (videoOutput->started.exchange(true)) {
        return CAMERA_OK;
    }
    bool onDemand = false;
    {
        CameraWorld& world = World();
        std::lock_guard<std::mutex> lock(world.mutex);
        world.runningOutputs.insert(videoOutput);
        // Read once per start: changing the mode later affects the next Start, not an output
        // already running.
        onDemand = world.onDemand;
    }
    if (!onDemand) {
        // At the profile's highest frame rate.
        const uint32_t fps = std::max<uint32_t>(1, videoOutput->profile.range.max);
        const auto frameTime = std::chrono::milliseconds(1000 / fps);
        videoOutput->pacer = std::thread([videoOutput, frameTime] {
            auto next = std::chrono::steady_clock::now();
            while (videoOutput->started) {
                SendFrame(videoOutput);
                // Steps from the planned time and not from now, so the time spent in SendFrame
                // does not add up. After a slow frame the next ones follow without sleep until the
                // pace is caught up.
                next += frameTime;
                std::this_thread::sleep_until(next);
            }
        });
    }
    return CAMERA_OK;
}

Camera_ErrorCode OH_VideoOutput_Stop(Camera_VideoOutput* videoOutput)
{
    if (videoOutput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    StopOutput(videoOutput);
    return CAMERA_OK;
}

Camera_ErrorCode OH_VideoOutput_Release(Camera_VideoOutput* videoOutput)
{
    if (videoOutput == nullptr) {
        return CAMERA_INVALID_ARGUMENT;
    }
    // Must come before the delete: the pacer uses the output, and destroying a thread that is
    // still joinable ends the program.
    StopOutput(videoOutput);
    delete videoOutput;
    return CAMERA_OK;
}

Camera_ErrorCode OH_PreviewOutput_Release(Camera_PreviewOutput* previewOutput)
{
    delete previewOutput;
    return CAMERA_OK;
}

}  // extern "C"

namespace OhosHost {

void SetCameras(const std::vector<HostCamera>& cameras)
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.cameras = cameras;
}

// Restores the settings from a fresh CameraWorld, field by field because its mutex cannot be
// copied. The inputs and running outputs are live objects of the caller and stay listed. A new
// setting needs a line here too.
void ResetCameraSettings()
{
    const CameraWorld defaults;
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.cameras = defaults.cameras;
    world.zoomMinimum = defaults.zoomMinimum;
    world.zoomMaximum = defaults.zoomMaximum;
    world.lastZoom = defaults.lastZoom;
    world.fileFrames = defaults.fileFrames;
    world.rowPadding = defaults.rowPadding;
    world.componentType = defaults.componentType;
    world.onDemand = defaults.onDemand;
    world.shortBuffers = defaults.shortBuffers;
}

void SetZoomRatioRange(float minimum, float maximum)
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.zoomMinimum = minimum;
    world.zoomMaximum = maximum;
}

float LastZoomRatio()
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    return world.lastZoom;
}

// An empty string means that no output is running. With several running, the one at the lowest
// address is reported.
std::string RunningCamera()
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    return world.runningOutputs.empty() ? std::string() : (*world.runningOutputs.begin())->cameraId;
}

// An empty path goes back to the pattern. A file that cannot be opened returns false and keeps the
// earlier pictures.
bool SetCameraFrames(const std::string& path)
{
    std::vector<uint8_t> frames;
    if (!path.empty()) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return false;
        }
        // Read before taking the lock, so that a long file does not hold up running outputs.
        frames.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.fileFrames = std::move(frames);
    return true;
}

void SetCameraRowPadding(int bytes)
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.rowPadding = bytes;
}

// Changes only the label on the images. The bytes keep their NV21 layout, and the receiver's
// buffer calls must ask for this type.
void SetCameraComponentType(uint32_t type)
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.componentType = type;
}

void SetCameraShortBuffers(bool shortBuffers)
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.shortBuffers = shortBuffers;
}

void SetCameraOnDemand(bool onDemand)
{
    CameraWorld& world = World();
    std::lock_guard<std::mutex> lock(world.mutex);
    world.onDemand = onDemand;
}

// Makes one picture on the calling thread, which also runs the receiver's callback. True means
// that an output was running, not that its picture was queued.
bool DeliverCameraFrame()
{
    Camera_VideoOutput* output = nullptr;
    {
        CameraWorld& world = World();
        std::lock_guard<std::mutex> lock(world.mutex);
        if (world.runningOutputs.empty()) {
            return false;
        }
        output = *world.runningOutputs.begin();
    }
    // Called without the lock, because SendFrame takes the same mutex and std::mutex cannot be
    // locked twice by one thread.
    SendFrame(output);
    return true;
}

// Returns true once an input exists, even if it has no error callback.
bool InjectCameraInputError(Camera_ErrorCode error)
{
    Camera_Input* input = nullptr;
    OH_CameraInput_OnError onError = nullptr;
    {
        CameraWorld& world = World();
        std::lock_guard<std::mutex> lock(world.mutex);
        if (world.inputs.empty()) {
            return false;
        }
        input = *world.inputs.begin();
        onError = input->callbacks.onError;
    }
    // Called without the lock, so that the handler can close the input or call other functions
    // that take the world's mutex.
    if (onError != nullptr) {
        onError(input, error);
    }
    return true;
}

}  // namespace OhosHost
