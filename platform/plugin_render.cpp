/*
 * Keeps one renderer per surface id and drives its EGLCore from the platform's surface callbacks
 * and from draw calls. The callbacks are plain functions that read the id from the component and
 * look the renderer up by it: creation sets up EGL, a change updates the size, destruction frees
 * the renderer. Two levels of lock guard this, the map's and each renderer's, and they are taken
 * in that order. A lookup returns with only the renderer's lock still held, so draws on different
 * surfaces can run side by side.
 */
#include "platform/plugin_render.h"

#include "platform/platform_log.h"

namespace {

constexpr const char* kCallbackTag = "Callback";

// Reads the component's id; false when the platform cannot give it.
bool ReadId(OH_NativeXComponent* component, std::string& id)
{
    char buffer[OH_XCOMPONENT_ID_LEN_MAX + 1] = {};
    uint64_t size = sizeof(buffer);
    if (OH_NativeXComponent_GetXComponentId(component, buffer, &size) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
        return false;
    }
    // Assigned only on success; after a failure the caller's string is unchanged.
    id = buffer;
    return true;
}

// The checks every surface callback starts with; false after logging.
bool SurfaceCallbackId(const char* name, OH_NativeXComponent* component, void* window, std::string& id)
{
    RENDER_LOG_INFO(kCallbackTag, "%{public}s", name);
    if (component == nullptr || window == nullptr) {
        RENDER_LOG_ERROR(kCallbackTag, "%{public}s: component or window is null", name);
        return false;
    }
    if (!ReadId(component, id)) {
        RENDER_LOG_ERROR(kCallbackTag, "%{public}s: Unable to get XComponent id", name);
        return false;
    }
    return true;
}

void LogSurfaceEvent(const char* name, const std::string& id)
{
    SDK_LOG_INFO("FuncName=%{public}s: Unable to get XComponent id %s>>>>>>>>", name, id.c_str());
}

void OnSurfaceCreatedCB(OH_NativeXComponent* component, void* window)
{
    std::string id;
    if (!SurfaceCallbackId("OnSurfaceCreatedCB", component, window, id)) {
        return;
    }
    {
        // The inner scope drops the renderer's lock before the log line. When the size cannot be
        // read, the renderer stays in the map without an EGL set-up.
        CxRenderLock lock;
        PluginRender* render = PluginRender::GetInstance(id, lock);
        uint64_t width = 0;
        uint64_t height = 0;
        if (OH_NativeXComponent_GetXComponentSize(component, window, &width, &height) ==
            OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
            render->InitSurface(window, static_cast<int>(width), static_cast<int>(height));
        }
    }
    LogSurfaceEvent("OnSurfaceCreatedCB", id);
}

void OnSurfaceChangedCB(OH_NativeXComponent* component, void* window)
{
    std::string id;
    if (!SurfaceCallbackId("OnSurfaceChangedCB", component, window, id)) {
        return;
    }
    CxRenderLock lock;
    // Makes the renderer if the id has none. The lock lasts to the end of the function, so the
    // size cannot change in the middle of a draw.
    PluginRender::GetInstance(id, lock)->OnSurfaceChanged(component, window);
    RENDER_LOG_INFO(kCallbackTag, "surface changed");
}

void OnSurfaceDestroyedCB(OH_NativeXComponent* component, void* window)
{
    std::string id;
    if (!SurfaceCallbackId("OnSurfaceDestroyedCB", component, window, id)) {
        return;
    }
    // No renderer lock may be held at this point, because Release takes the map lock first.
    PluginRender::Release(id);
    LogSurfaceEvent("OnSurfaceDestroyedCB", id);
}

// Input and focus events are only logged: these handlers look up no renderer and take no lock.
void DispatchTouchEventCB(OH_NativeXComponent*, void*)
{
    RENDER_LOG_INFO(kCallbackTag, "DispatchTouchEventCB");
}

void DispatchMouseEventCB(OH_NativeXComponent*, void*)
{
    RENDER_LOG_INFO(kCallbackTag, "DispatchMouseEventCB");
}

void DispatchHoverEventCB(OH_NativeXComponent*, bool)
{
    RENDER_LOG_INFO(kCallbackTag, "DispatchHoverEventCB");
}

void OnFocusEventCB(OH_NativeXComponent*, void*)
{
    RENDER_LOG_INFO(kCallbackTag, "OnFocusEventCB");
}

void OnKeyEventCB(OH_NativeXComponent*, void*)
{
    RENDER_LOG_INFO(kCallbackTag, "OnKeyEventCB");
}

void OnBlurEventCB(OH_NativeXComponent*, void*)
{
    RENDER_LOG_INFO(kCallbackTag, "OnBlurEventCB");
}

// The platform keeps the records' addresses for as long as the component
// lives, past any one renderer: they are the same for every surface.
OH_NativeXComponent_Callback g_renderCallback = {
    OnSurfaceCreatedCB,
    OnSurfaceChangedCB,
    OnSurfaceDestroyedCB,
    DispatchTouchEventCB,
};
OH_NativeXComponent_MouseEvent_Callback g_mouseCallback = {
    DispatchMouseEventCB,
    DispatchHoverEventCB,
};

}  // namespace

// Only the EGLCore object is made here; its context waits for InitSurface, which needs the window.
PluginRender::PluginRender(const std::string& id) : eglCore_(new EGLCore)
{
    eglCore_->SetId(id);
}

PluginRender::~PluginRender()
{
    // Waits for a holder of the lock to finish. The guard is local to the body, so it unlocks
    // before the mutex member is destroyed.
    CLockObjT<CRecursiveMutexWrapper> lock(mutex_);
    // Already null when Release has done the teardown; DeleteRender leaves it to this block.
    if (eglCore_ != nullptr) {
        eglCore_->Release();
        delete eglCore_;
        eglCore_ = nullptr;
    }
}

PluginRender::Instances& PluginRender::instances()
{
    // Allocated on first use and deliberately kept, so no static destructor can take the map away
    // from a later caller.
    static Instances* all = new Instances;
    return *all;
}

// The shared path of GetInstance and FindRender. Without create an unknown id gives null and
// leaves the caller's lock untouched.
PluginRender* PluginRender::Lookup(const std::string& id, CxRenderLock& lock, bool create)
{
    Instances& all = instances();
    CLockObjT<CRecursiveMutexWrapper> guard(all.mtx_instance_);
    auto it = all.instance_.find(id);
    if (it == all.instance_.end()) {
        if (!create) {
            return nullptr;
        }
        it = all.instance_.emplace(id, new PluginRender(id)).first;
    }
    // Taken while the map lock is still held; otherwise Release could delete the renderer between
    // finding it and locking it. While a thread waits here for a busy renderer, lookups of other
    // ids wait as well.
    lock.Lock(&it->second->mutex_);
    return it->second;
}

PluginRender* PluginRender::GetInstance(const std::string& id, CxRenderLock& lock)
{
    return Lookup(id, lock, true);
}

PluginRender* PluginRender::FindRender(const std::string& id, CxRenderLock& lock)
{
    return Lookup(id, lock, false);
}

void PluginRender::Release(const std::string& id)
{
    Instances& all = instances();
    // Held to the end, so no lookup can find or recreate the id halfway through. GetInstance below
    // takes the same lock again on this thread, which works because the mutex is recursive.
    CLockObjT<CRecursiveMutexWrapper> guard(all.mtx_instance_);
    CxRenderLock lock;
    // Waits for a draw in progress. An id without a renderer gets one here, which is then removed
    // like any other, so the pointer is not null.
    PluginRender* render = GetInstance(id, lock);
    if (render->eglCore_ != nullptr) {
        render->eglCore_->Release();
        delete render->eglCore_;
        // Tells the destructor that the EGL state is already gone.
        render->eglCore_ = nullptr;
    }
    all.instance_.erase(id);
    // No other thread holds or waits for the renderer's lock now: waiting for
    // it takes the map lock first, which is held here.
    lock.Unlock();
    // Comes after the unlock because the mutex is a member of the renderer: the scoped lock must
    // not touch it once it is deleted.
    delete render;
}

void PluginRender::DeleteRender()
{
    Instances& all = instances();
    // Keeps lookups out until the map is empty, so none can return a pointer that has just been
    // deleted.
    CLockObjT<CRecursiveMutexWrapper> guard(all.mtx_instance_);
    for (auto& entry : all.instance_) {
        delete entry.second;
    }
    all.instance_.clear();
}

void PluginRender::RegisterCallback(OH_NativeXComponent* component)
{
    // No renderer pointer is handed over, only functions and records that outlive every renderer.
    // A callback arriving after a release therefore finds its renderer by id instead of through a
    // stale pointer.
    OH_NativeXComponent_RegisterCallback(component, &g_renderCallback);
    OH_NativeXComponent_RegisterMouseEventCallback(component, &g_mouseCallback);
    OH_NativeXComponent_RegisterFocusEventCallback(component, OnFocusEventCB);
    OH_NativeXComponent_RegisterKeyEventCallback(component, OnKeyEventCB);
    OH_NativeXComponent_RegisterBlurEventCallback(component, OnBlurEventCB);
}

void PluginRender::InitSurface(void* window, int width, int height)
{
    // The background is drawn only once the context set-up has succeeded.
    if (eglCore_ != nullptr && eglCore_->EglContextInit(window, width, height)) {
        eglCore_->Background();
    }
}

// The caller holds this renderer's lock: looking it up again here would take
// the map lock under a renderer lock, the reverse of every lookup's order.
void PluginRender::OnSurfaceChanged(OH_NativeXComponent* component, void* window)
{
    std::string id;
    if (!ReadId(component, id)) {
        RENDER_LOG_ERROR("PluginRender", "OnSurfaceChanged: Unable to get XComponent id");
        return;
    }
    double x = 0.0;
    double y = 0.0;
    // The offset is only logged; the zeros above are what shows if the call leaves them unset.
    OH_NativeXComponent_GetXComponentOffset(component, window, &x, &y);
    RENDER_LOG_INFO("OH_NativeXComponent_GetXComponentOffset", "offsetX = %{public}lf, offsetY = %{public}lf", x, y);
    uint64_t width = 0;
    uint64_t height = 0;
    // A size that could not be read is not passed on, so the previous one stays in force.
    if (OH_NativeXComponent_GetXComponentSize(component, window, &width, &height) ==
            OH_NATIVEXCOMPONENT_RESULT_SUCCESS &&
        eglCore_ != nullptr) {
        eglCore_->UpdateSize(static_cast<int>(width), static_cast<int>(height));
    }
}

void PluginRender::DrawI420(const StFrame& frame)
{
    // The lookup that led here still holds the renderer's lock, so eglCore_ cannot be released
    // between this test and the draw. The same holds for the other drawing calls below.
    if (eglCore_ != nullptr) {
        eglCore_->DrawI420(frame);
    }
}

void PluginRender::DrawRGB(const StFrame& frame, EM_ROTATE rotate)
{
    if (eglCore_ != nullptr) {
        eglCore_->DrawRGB(frame, rotate);
    }
}

void PluginRender::DrawRGBA(const StFrame& frame, EM_ROTATE rotate)
{
    if (eglCore_ != nullptr) {
        eglCore_->DrawRGBA(frame, rotate);
    }
}

void PluginRender::DrawRGB565(const StFrame& frame, EM_ROTATE rotate)
{
    if (eglCore_ != nullptr) {
        eglCore_->DrawRGB565(frame, rotate);
    }
}

void PluginRender::GetRender(const DrawCallback& callback)
{
    if (eglCore_ != nullptr) {
        eglCore_->GetRender(callback);
    }
}

void PluginRender::Render(const DrawCallback& callback)
{
    if (eglCore_ != nullptr) {
        eglCore_->Render(callback);
    }
}
