// The one way in for every drawing client: draw this picture on the surface
// with this id. Pictures for an id without a renderer are dropped. Process-
// wide, alive for the life of the library; any thread may draw.
#pragma once

#include <string>
#include <unordered_map>

#include "ace/xcomponent/native_interface_xcomponent.h"
#include "napi/native_api.h"
#include "platform/egl_core.h"
#include "platform/frame.h"
#include "platform/render_lock.h"

class PluginRender;

class PluginManager
{
public:
    ~PluginManager();
    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    static PluginManager* GetInstance() { return &pluginManager_; }

    // Registers the component that `exports` carries, when it carries one
    // (the module is imported inside an XComponent). Built with the JS
    // module, which alone links Node-API. JS thread.
    void Export(napi_env env, napi_value exports);
    // Binds a component to the renderer of its id and registers the surface
    // callbacks: what Export does with the component it unwraps. JS thread.
    void ExportComponent(OH_NativeXComponent* component);
    void SetNativeXComponent(const std::string& id, OH_NativeXComponent* component);
    // With `create`, the renderer is made when absent; non-null results are
    // locked through `lock`.
    PluginRender* GetRender(const std::string& id, CxRenderLock& lock, bool create);

    void DrawI420(const std::string& id, const StFrame& frame);
    void DrawRGB(const std::string& id, const StFrame& frame, EM_ROTATE rotate);
    void DrawRGBA(const std::string& id, const StFrame& frame, EM_ROTATE rotate);
    void DrawRGB565(const std::string& id, const StFrame& frame, EM_ROTATE rotate);
    void GetRender(const std::string& id, const DrawCallback& callback);
    void Render(const std::string& id, const DrawCallback& callback);

private:
    PluginManager() = default;

    static PluginManager pluginManager_;
    // Written on the JS thread only.
    std::unordered_map<std::string, OH_NativeXComponent*> nativeXComponentMap_;
};
