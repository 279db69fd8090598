// The renderer of one XComponent surface, by surface id: it owns the
// surface's EGLCore and receives the platform's surface callbacks. Lookups
// hand back the renderer locked through the caller's CxRenderLock; the lock
// is held for the whole draw or callback. A renderer lives from the id's
// export or first surface callback until its surface is destroyed.
#pragma once

#include <string>
#include <unordered_map>

#include "ace/xcomponent/native_interface_xcomponent.h"
#include "base/mutex_wrapper.h"
#include "platform/egl_core.h"
#include "platform/frame.h"
#include "platform/render_lock.h"

class PluginRender
{
public:
    explicit PluginRender(const std::string& id);
    ~PluginRender();
    PluginRender(const PluginRender&) = delete;
    PluginRender& operator=(const PluginRender&) = delete;

    // The renderer of `id`, made when absent.
    static PluginRender* GetInstance(const std::string& id, CxRenderLock& lock);
    // The renderer of `id` or null.
    static PluginRender* FindRender(const std::string& id, CxRenderLock& lock);
    // Tears the surface's EGL state down and frees the renderer; waits for a
    // draw in progress. Not to be called while holding that renderer's lock.
    static void Release(const std::string& id);
    static void DeleteRender();

    const CRecursiveMutexWrapper& GetMutex() const { return mutex_; }
    void RegisterCallback(OH_NativeXComponent* component);
    // A new surface: EGL set-up, then the background fill.
    void InitSurface(void* window, int width, int height);
    void OnSurfaceChanged(OH_NativeXComponent* component, void* window);

    void DrawI420(const StFrame& frame);
    void DrawRGB(const StFrame& frame, EM_ROTATE rotate);
    void DrawRGBA(const StFrame& frame, EM_ROTATE rotate);
    void DrawRGB565(const StFrame& frame, EM_ROTATE rotate);
    void GetRender(const DrawCallback& callback);
    void Render(const DrawCallback& callback);

private:
    struct Instances {
        CRecursiveMutexWrapper mtx_instance_;
        std::unordered_map<std::string, PluginRender*> instance_;
    };
    // Never destroyed: the manager's teardown at unload still uses it.
    static Instances& instances();
    static PluginRender* Lookup(const std::string& id, CxRenderLock& lock, bool create);

    EGLCore* eglCore_;  // null once the surface has been released
    CRecursiveMutexWrapper mutex_;
};
