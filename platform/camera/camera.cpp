/*
 * Captures camera pictures through OHCamera into an image receiver and delivers them to one
 * process-wide listener. Start prepares the receiver, builds a session whose video output draws on
 * the receiver's surface, and starts both; OnImageArrive then reads, checks and maps each picture
 * and passes it on. Pictures, errors and the start and stop notices reach the listener under
 * mtxVideoListener. Changing the size or the camera of a running capture stops it and starts it
 * anew, because the profile is chosen while the session is built.
 */
#include "platform/camera/camera.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "base/mutex_wrapper.h"
#include "ohcamera/camera_manager.h"
#include "platform/camera/mapped_nv21.h"
#include "platform/camera/picture_spacing.h"
#include "platform/platform_log.h"
#include "platform/tick.h"

namespace {

constexpr int kReceiverWidth = 320;
constexpr int kReceiverHeight = 480;
constexpr int kReceiverCapacity = 2;
constexpr Camera_Point kCentre = {0.5, 0.5};
// A negative bias makes the automatic exposure settle slightly darker than it would by itself.
constexpr float kExposureBias = -0.3f;

// The one camera of the process, so that platform callbacks reach it only
// while it exists.
struct StCameraExist {
    CxCamera* camera = nullptr;
    CRecursiveMutexWrapper mutex;

    void Set(CxCamera* current)
    {
        CLockObjT<CRecursiveMutexWrapper> lock(mutex);
        camera = current;
    }

    void Run(const std::function<void(CxCamera&)>& function)
    {
        // Held while the function runs, so Set(nullptr) in the destructor waits for a callback
        // that is still using the camera.
        CLockObjT<CRecursiveMutexWrapper> lock(mutex);
        if (camera != nullptr && function) {
            function(*camera);
        }
    }
};

StCameraExist glCameraExist;
// The frame receiver of the process and the lock every delivery holds.
IVideoInputStatus* glVideoInputStatusListener = nullptr;
CRecursiveMutexWrapper mtxVideoListener;

// Runs its function when the scope ends.
class RunFunction
{
public:
    explicit RunFunction(std::function<void()> function) : m_function(std::move(function)) {}
    // Guards in one scope run in reverse order of declaration, so a guard may use whatever was
    // declared before it. Copying is deleted because a copy would run the function a second time.
    ~RunFunction()
    {
        if (m_function) {
            m_function();
        }
    }
    RunFunction(const RunFunction&) = delete;
    RunFunction& operator=(const RunFunction&) = delete;

private:
    std::function<void()> m_function;
};

bool CameraStep(Camera_ErrorCode result, const char* name)
{
    if (result == CAMERA_OK) {
        return true;
    }
    SDK_LOG_ERROR("%{public}s error happened", name);
    return false;
}

void CaptureSessionOnFocusStateChange(Camera_CaptureSession*, Camera_FocusState)
{
    SDK_LOG_INFO("TarnSDK CxCamera-Session CaptureSessionOnFocusStateChange");
}

void CaptureSessionOnError(Camera_CaptureSession*, Camera_ErrorCode errorCode)
{
    SDK_LOG_INFO("TarnSDK CxCamera-Session  CaptureSessionOnError = %{public}d", static_cast<int>(errorCode));
}

void OnCameraInputError(const Camera_Input* input, Camera_ErrorCode errorCode)
{
    SDK_LOG_INFO("CxCamera OnCameraInputError errorCode = %{public}d", static_cast<int>(errorCode));
    // The callback brings no pointer of ours, only the platform's input, so the camera object is
    // found through glCameraExist.
    glCameraExist.Run([&](CxCamera& camera) { camera.CameraInputError(input, errorCode); });
}

void VideoOutputOnFrameStart(Camera_VideoOutput*)
{
    SDK_LOG_INFO("CxCamera VideoOutputOnFrameStart");
}

void VideoOutputOnFrameEnd(Camera_VideoOutput*, int32_t frameCount)
{
    SDK_LOG_INFO("CxCamera VideoOutput frameCount = %{public}d", frameCount);
}

void VideoOutputOnError(Camera_VideoOutput*, Camera_ErrorCode errorCode)
{
    SDK_LOG_INFO("CxCamera VideoOutput errorCode = %{public}d", static_cast<int>(errorCode));
}

CaptureSession_Callbacks* GetCaptureSessionRegister()
{
    // Static, so the table stays valid for as long as the session may use it.
    static CaptureSession_Callbacks callbacks = {CaptureSessionOnFocusStateChange, CaptureSessionOnError};
    return &callbacks;
}

CameraInput_Callbacks* GetCameraInputListener()
{
    static CameraInput_Callbacks callbacks = {OnCameraInputError};
    return &callbacks;
}

VideoOutput_Callbacks* GetVideoOutputListener()
{
    static VideoOutput_Callbacks callbacks = {VideoOutputOnFrameStart, VideoOutputOnFrameEnd, VideoOutputOnError};
    return &callbacks;
}

// One clock for the process, as one image receiver feeds it.
bool AcceptByTime()
{
    static CxPictureSpacing spacing;
    return spacing.Accept(Tick());
}

}  // namespace

CxCamera::CxCamera()
    : m_input(OH_CameraInput_Close),
      m_preview(OH_PreviewOutput_Release),
      m_session(OH_CaptureSession_Release),
      m_video(OH_VideoOutput_Release)
{
    glCameraExist.Set(this);
}

CxCamera::~CxCamera()
{
    // The order matters: first platform errors lose their way to this object, then SetListener
    // waits for a picture being delivered, then the capture goes, and last the receiver whose
    // surface the video output draws on.
    glCameraExist.Set(nullptr);
    SetListener(nullptr);
    ReleaseCapture();
    if (m_receiver != nullptr) {
        OH_ImageReceiverNative_Release(m_receiver);
    }
}

void CxCamera::Init()
{
    // While m_ready is false m_receiver is null, since the failure paths below and UnInit reset
    // both. Init can thus be called again without leaking a receiver.
    if (m_ready) {
        return;
    }
    OH_ImageReceiverOptions* options = nullptr;
    if (OH_ImageReceiverOptions_Create(&options) != IMAGE_SUCCESS) {
        return;
    }
    // Frees the options on every return below, including the successful one: they are needed only
    // to create the receiver.
    RunFunction releaseOptions([options] { OH_ImageReceiverOptions_Release(options); });
    Image_ErrorCode error = OH_ImageReceiverOptions_SetSize(options, {kReceiverWidth, kReceiverHeight});
    if (error != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest set image receiver options size failed, errCode: %{public}d.", error);
        return;
    }
    error = OH_ImageReceiverOptions_SetCapacity(options, kReceiverCapacity);
    if (error != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest set image receiver options capacity failed, errCode: %{public}d.",
                      error);
        return;
    }
    Image_Size size = {0, 0};
    // Size and capacity are read back after being set, so an option that was accepted but not kept
    // as asked ends the set-up here.
    error = OH_ImageReceiverOptions_GetSize(options, &size);
    if (error != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest get image receiver options size failed, errCode: %{public}d.", error);
        return;
    }
    if (size.width != kReceiverWidth || size.height != kReceiverHeight) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest get image receiver options size failed, width: %{public}d, "
                      "height: %{public}d.",
                      static_cast<int>(size.width), static_cast<int>(size.height));
        return;
    }
    int32_t capacity = 0;
    error = OH_ImageReceiverOptions_GetCapacity(options, &capacity);
    if (error != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest get image receiver options capacity failed, errCode: %{public}d.",
                      error);
        return;
    }
    if (capacity != kReceiverCapacity) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest get image receiver options capacity failed, capacity: %{public}d.",
                      capacity);
        return;
    }
    error = OH_ImageReceiverNative_Create(options, &m_receiver);
    if (error != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest create image receiver failed, errCode: %{public}d.", error);
        // Reset so that neither UnInit nor the destructor releases a receiver that was not
        // created.
        m_receiver = nullptr;
        return;
    }
    OH_ImageReceiverNative_On(m_receiver, OnImageArrive);
    uint64_t surfaceId = 0;
    error = OH_ImageReceiverNative_GetReceivingSurfaceId(m_receiver, &surfaceId);
    if (error != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("ImageReceiverNativeCTest get image receiver surfaceID failed, errCode: %{public}d.", error);
        OH_ImageReceiverNative_Release(m_receiver);
        m_receiver = nullptr;
        return;
    }
    // Kept as text because creating the video output takes the surface id as a string.
    m_surfaceId = std::to_string(surfaceId);
    m_ready = true;
}

void CxCamera::UnInit()
{
    // Stop comes first, as a running video output still draws on the receiver's surface.
    Stop();
    if (m_receiver != nullptr) {
        OH_ImageReceiverNative_Release(m_receiver);
        m_receiver = nullptr;
    }
    m_ready = false;
}

void CxCamera::Start(IVideoInputStatus* receiver)
{
    // Held for the whole start. A picture that arrives early waits for this lock in OnImageArrive,
    // so the receiver hears OnVideoInputStart before it gets the first picture.
    CLockObjT<CRecursiveMutexWrapper> lock(mtxVideoListener);
    // A second start changes nothing, and its receiver is not taken; SetListener is the way to
    // swap the receiver of a running capture.
    if (m_started) {
        return;
    }
    glVideoInputStatusListener = receiver;
    Init();
    if (!ConfigureSession()) {
        // Nothing of a half-made capture is kept for the next start.
        ReleaseCapture();
        return;
    }
    ApplyFocusAndExposure();
    // Set before the zoom call, because SetZoomRatio only stores the ratio while m_started is
    // false. It is also set before the two start calls, so if one of them fails, a later Stop
    // still releases the session.
    m_started = true;
    SetZoomRatio(m_info.zoomRatio);
    if (!CameraStep(OH_CaptureSession_Start(*m_session), "OH_CaptureSession_Start") ||
        !CameraStep(OH_VideoOutput_Start(*m_video), "OH_VideoOutput_Start")) {
        return;
    }
    if (glVideoInputStatusListener != nullptr) {
        glVideoInputStatusListener->OnVideoInputStart();
    }
}

bool CxCamera::ConfigureSession()
{
    ObjectHolder<Camera_Manager> manager(OH_Camera_DeleteCameraManager);
    if (!CameraStep(OH_Camera_GetCameraManager(&manager.Get()), "GetCameraManager")) {
        return false;
    }
    Camera_Device* cameras = nullptr;
    uint32_t count = 0;
    if (!CameraStep(OH_CameraManager_GetSupportedCameras(*manager, &cameras, &count), "GetSupportedCameras")) {
        return false;
    }
    // Declared after the manager, so the camera list is deleted while the manager it came from
    // still exists.
    RunFunction deleteCameras([&] { OH_CameraManager_DeleteSupportedCameras(*manager, cameras, count); });

    // The last camera at the wanted position (and with the wanted id) wins;
    // its profile of the wanted format and size, else its first one.
    int chosen = -1;
    Camera_VideoProfile profile = {};
    for (uint32_t i = 0; i < count; ++i) {
        Camera_OutputCapability* capability = nullptr;
        if (!CameraStep(OH_CameraManager_GetSupportedCameraOutputCapability(*manager, &cameras[i], &capability),
                        "GetSupportedCameraOutputCapability")) {
            return false;
        }
        // An empty wanted id accepts each camera at the position; otherwise both position and id
        // have to agree.
        const bool matches = cameras[i].cameraPosition == m_info.position &&
                             (m_info.cameraId.empty() || m_info.cameraId == cameras[i].cameraId);
        if (matches && capability->videoProfilesSize > 0) {
            chosen = static_cast<int>(i);
            // The first profile is the fallback. With 1280x720 and 640x480 offered in the wanted
            // format, a wish for 640x480 takes the second, and a wish for 320x240 keeps 1280x720.
            // The profile is copied, since the capability that owns it is deleted at the end of
            // this round.
            profile = *capability->videoProfiles[0];
            for (uint32_t p = 0; p < capability->videoProfilesSize; ++p) {
                const Camera_VideoProfile& candidate = *capability->videoProfiles[p];
                if (candidate.format == m_info.format && static_cast<int>(candidate.size.width) == m_info.width &&
                    static_cast<int>(candidate.size.height) == m_info.height) {
                    profile = candidate;
                    break;
                }
            }
        }
        OH_CameraManager_DeleteSupportedCameraOutputCapability(*manager, capability);
    }
    // No camera to start: not one at the wanted position with a video profile.
    if (chosen < 0) {
        SDK_LOG_ERROR("%{public}s error happened", "GetSupportedCameras");
        return false;
    }

    if (!CameraStep(OH_CameraManager_CreateCaptureSession(*manager, &m_session.Get()), "CreateCaptureSession")) {
        return false;
    }
    OH_CaptureSession_RegisterCallback(*m_session, GetCaptureSessionRegister());
    // Input and output are added between BeginConfig and CommitConfig, and the input is opened
    // before it is added. A failure on the way just returns false: Start then releases whatever
    // the holders already contain.
    if (!CameraStep(OH_CaptureSession_BeginConfig(*m_session), "BeginConfig") ||
        !CameraStep(OH_CameraManager_CreateCameraInput(*manager, &cameras[chosen], &m_input.Get()),
                    "CreateCameraInput")) {
        return false;
    }
    OH_CameraInput_RegisterCallback(*m_input, GetCameraInputListener());
    if (!CameraStep(OH_CameraInput_Open(*m_input), "CameraInputOpen") ||
        !CameraStep(OH_CaptureSession_AddInput(*m_session, *m_input), "CaptureSession_AddInput")) {
        return false;
    }
    m_video.Release();
    // The surface id ties this output to the image receiver, which is how its frames come to
    // OnImageArrive.
    if (!CameraStep(OH_CameraManager_CreateVideoOutput(*manager, &profile, m_surfaceId.c_str(), &m_video.Get()),
                    "CreatePreviewOutput")) {
        return false;
    }
    OH_VideoOutput_RegisterCallback(*m_video, GetVideoOutputListener());
    if (!CameraStep(OH_CaptureSession_AddVideoOutput(*m_session, *m_video), "AddPreviewOutput")) {
        return false;
    }
    OH_ImageReceiverNative_On(m_receiver, OnImageArrive);
    return CameraStep(OH_CaptureSession_CommitConfig(*m_session), "OH_CaptureSession_CommitConfig");
}

// Failures here leave the camera's defaults: they do not stop the start.
void CxCamera::ApplyFocusAndExposure()
{
    Camera_CaptureSession* session = *m_session;
    if (OH_CaptureSession_SetFocusMode(session, FOCUS_MODE_CONTINUOUS_AUTO) != CAMERA_OK) {
        SDK_LOG_ERROR("TarnSDK OH_CaptureSession_SetFocusMode error happened");
    }
    if (OH_CaptureSession_SetExposureMode(session, EXPOSURE_MODE_CONTINUOUS_AUTO) != CAMERA_OK) {
        SDK_LOG_ERROR("TArnSDK OH_CaptureSession_SetExposureMode error happened");
    }
    if (OH_CaptureSession_SetFocusPoint(session, kCentre) != CAMERA_OK) {
        SDK_LOG_ERROR("TarnSDK OH_CaptureSession_Set  1 error happened");
    }
    if (OH_CaptureSession_SetMeteringPoint(session, kCentre) != CAMERA_OK) {
        SDK_LOG_ERROR("TarnSDK OH_CaptureSession_Set 2 error happened");
    }
    if (OH_CaptureSession_SetExposureBias(session, kExposureBias) != CAMERA_OK) {
        SDK_LOG_ERROR("TarnSDK OH_CaptureSession_Set 3 error happened");
    }
}

void CxCamera::Stop()
{
    if (!m_started) {
        return;
    }
    // Stopped in the reverse order of Start: the video output first, then the session that feeds
    // it.
    if (*m_video != nullptr) {
        OH_VideoOutput_Stop(*m_video);
    }
    if (*m_session != nullptr) {
        OH_CaptureSession_Stop(*m_session);
    }
    ReleaseCapture();
    m_started = false;
    // Taken only after the capture is stopped and released, so that a delivery which needs this
    // lock can finish in the meantime.
    CLockObjT<CRecursiveMutexWrapper> lock(mtxVideoListener);
    if (glVideoInputStatusListener != nullptr) {
        glVideoInputStatusListener->OnVideoInputStop();
    }
    // The receiver may go once told: nothing reaches it any more.
    glVideoInputStatusListener = nullptr;
}

void CxCamera::ReleaseCapture()
{
    // The outputs and the input go before the session they were added to. Start also calls this
    // after a failed set-up, when some of the holders may still be empty.
    m_video.Release();
    m_input.Release();
    m_preview.Release();
    m_session.Release();
}

void CxCamera::SetListener(IVideoInputStatus* receiver)
{
    CLockObjT<CRecursiveMutexWrapper> lock(mtxVideoListener);
    glVideoInputStatusListener = receiver;
}

void CxCamera::SetZoomRatio(float ratio)
{
    // Stored even while stopped, because Start passes the stored ratio back in once the session
    // exists.
    m_info.zoomRatio = ratio;
    if (!m_started) {
        return;
    }
    float minimum = 1.0f;
    float maximum = 1.0f;
    if (OH_CaptureSession_GetZoomRatioRange(*m_session, &minimum, &maximum) != CAMERA_OK) {
        // Without a known range both limits become 1, so the clamp below turns any ratio into 1.
        minimum = maximum = 1.0f;
    }
    if (m_info.position == CAMERA_POSITION_FRONT) {
        // With a range of 1 to 4, a ratio of 6 is set as 4 and 0.5 as 1. m_info keeps the
        // unclamped wish, which is clamped anew for the next session.
        OH_CaptureSession_SetZoomRatio(*m_session, std::clamp(ratio, minimum, maximum));
    }
}

void CxCamera::SetSize(int width, int height)
{
    // ConfigureSession looks for a profile of this size. If the camera offers none, its first
    // profile is used, so pictures may come in another size, and the frame carries the real one.
    Restart([&] {
        m_info.width = width;
        m_info.height = height;
    });
}

void CxCamera::SetCamera(Camera_Position position)
{
    Restart([&] { m_info.position = position; });
}

// Deliveries read the wanted position: it changes only while none runs.
void CxCamera::Restart(const std::function<void()>& change)
{
    // With no capture running the change is simply stored, and the next Start picks it up.
    if (!m_started) {
        change();
        return;
    }
    IVideoInputStatus* receiver = nullptr;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(mtxVideoListener);
        // Remembered here because Stop clears the global pointer, and Start needs it back. The
        // lock ends with this block, so Stop does not run with it held. The receiver is told of a
        // stop and then, if the new session starts, of a start.
        receiver = glVideoInputStatusListener;
    }
    Stop();
    change();
    Start(receiver);
}

int CxCamera::GetRotation() const
{
    // Fixed angles in degrees that depend only on the wanted position: 270 for the front camera,
    // 90 for the others.
    return m_info.position == CAMERA_POSITION_FRONT ? 270 : 90;
}

void CxCamera::CameraInputError(const Camera_Input*, int code)
{
    // Called from the input's error callback with the glCameraExist lock already held; the
    // listener lock comes second. Code that holds the listener lock should therefore not go on to
    // take the other one.
    CLockObjT<CRecursiveMutexWrapper> lock(mtxVideoListener);
    if (glVideoInputStatusListener != nullptr) {
        glVideoInputStatusListener->OnVideoInputError(code);
    }
}

void CxCamera::OnImageArrive(OH_ImageReceiverNative* receiver)
{
    OH_ImageNative* image = nullptr;
    // The image is read before the spacing test, as a skipped picture must also leave the
    // receiver's queue; with room for only two, unread ones would soon fill it.
    if (OH_ImageReceiverNative_ReadNextImage(receiver, &image) != IMAGE_SUCCESS) {
        return;
    }
    RunFunction releaseImage([image] { OH_ImageNative_Release(image); });
    if (!AcceptByTime()) {
        return;
    }
    uint32_t* types = nullptr;
    size_t typeCount = 0;
    // Only the first component type is looked at. Pictures in a format other than this one, a luma
    // plane followed by interleaved chroma, are dropped without a log line.
    if (OH_ImageNative_GetComponentTypes(image, &types, &typeCount) != IMAGE_SUCCESS || typeCount == 0 ||
        types[0] != OH_IMAGE_COMPONENT_FORMAT_YCRCB_420_SP) {
        return;
    }
    OH_NativeBuffer* buffer = nullptr;
    if (OH_ImageNative_GetByteBuffer(image, types[0], &buffer) != IMAGE_SUCCESS) {
        SDK_LOG_ERROR("%{public}s error happened", "GetByteBuffer");
        return;
    }
    OH_NativeBuffer_Config config = {};
    OH_NativeBuffer_GetConfig(buffer, &config);
    // Tested before the layout is computed from these numbers, so zero or negative sizes do not
    // get into it.
    if (config.width <= 0 || config.height <= 0) {
        return;
    }
    const MappedNv21 picture(config);
    size_t bufferSize = 0;
    // Rows may be padded to a stride wider than the picture, so the bytes to read can exceed the
    // packed size; 640x480 takes 460800 bytes packed and more with a stride of 768. The need is
    // compared with the real buffer size before anything is mapped or read.
    if (OH_ImageNative_GetBufferSize(image, types[0], &bufferSize) != IMAGE_SUCCESS ||
        bufferSize < picture.ReadBytes()) {
        SDK_LOG_ERROR("camera picture %{public}dx%{public}d, stride %{public}d, larger than its %{public}zu bytes",
                      config.width, config.height, config.stride, bufferSize);
        return;
    }
    void* mapped = nullptr;
    if (OH_NativeBuffer_Map(buffer, &mapped) != 0 || mapped == nullptr) {
        return;
    }
    // Declared after releaseImage, so the buffer is unmapped before the image it belongs to is
    // released.
    RunFunction unmap([buffer] { OH_NativeBuffer_Unmap(buffer); });

    // Held until the listener returns, so SetListener or Stop on another thread waits for this
    // delivery before the old receiver is let go.
    CLockObjT<CRecursiveMutexWrapper> lock(mtxVideoListener);
    if (glVideoInputStatusListener == nullptr) {
        return;
    }
    // Used only on this thread and under the listener lock.
    static std::vector<uint8_t> packed;
    CxFrameInfo frame;
    // The mapping ends with this function, and `packed` serves the next picture too, so the
    // listener is called while both still hold this one.
    frame.Init(config.width, config.height, picture.Packed(static_cast<const uint8_t*>(mapped), packed));
    glVideoInputStatusListener->VideoDataUpdated(frame);
}

void CxCamera::GetCameraList(std::vector<StCameraDetails>& list)
{
    // Uses a manager of its own and touches no member, so the list can be read whether or not a
    // capture is running.
    ObjectHolder<Camera_Manager> manager(OH_Camera_DeleteCameraManager);
    if (!CameraStep(OH_Camera_GetCameraManager(&manager.Get()), "GetCameraManager")) {
        return;
    }
    Camera_Device* cameras = nullptr;
    uint32_t count = 0;
    if (!CameraStep(OH_CameraManager_GetSupportedCameras(*manager, &cameras, &count), "GetSupportedCameras")) {
        return;
    }
    RunFunction deleteCameras([&] { OH_CameraManager_DeleteSupportedCameras(*manager, cameras, count); });
    // Preview and photo profiles share one layout of format and size. Video profiles also carry a
    // frame rate range, so they are copied by the separate loop below.
    const auto profiles = [](Camera_Profile** from, uint32_t size) {
        std::vector<StCameraProfile> to;
        for (uint32_t i = 0; i < size; ++i) {
            to.push_back({from[i]->format, static_cast<int>(from[i]->size.width),
                          static_cast<int>(from[i]->size.height)});
        }
        return to;
    };
    for (uint32_t i = 0; i < count; ++i) {
        Camera_OutputCapability* capability = nullptr;
        if (!CameraStep(OH_CameraManager_GetSupportedCameraOutputCapability(*manager, &cameras[i], &capability),
                        "GetSupportedCameraOutputCapability")) {
            // Cameras already appended stay in the list. The list is not cleared at the start
            // either, so a caller that wants a fresh one passes it empty.
            return;
        }
        StCameraDetails details;
        details.cameraId = cameras[i].cameraId;
        details.position = cameras[i].cameraPosition;
        details.type = cameras[i].cameraType;
        details.connectionType = cameras[i].connectionType;
        details.previewProfiles = profiles(capability->previewProfiles, capability->previewProfilesSize);
        details.photoProfiles = profiles(capability->photoProfiles, capability->photoProfilesSize);
        for (uint32_t p = 0; p < capability->videoProfilesSize; ++p) {
            const Camera_VideoProfile& video = *capability->videoProfiles[p];
            details.videoProfiles.push_back({video.format, static_cast<int>(video.size.width),
                                             static_cast<int>(video.size.height), static_cast<int>(video.range.min),
                                             static_cast<int>(video.range.max)});
        }
        list.push_back(std::move(details));
        // Deleted only now, when its profiles have been copied into `details` by value.
        OH_CameraManager_DeleteSupportedCameraOutputCapability(*manager, capability);
    }
}
