/*
 * Routes drawing calls to the renderer of a surface id and ties new components to their renderers.
 * Each draw goes through OnRender, which looks the renderer up, keeps it locked while the action
 * runs and does nothing for an unknown id. ExportComponent is the path that creates a renderer
 * ahead of its first surface callback.
 */
#include "platform/plugin_manager.h"

#include "platform/platform_log.h"
#include "platform/plugin_render.h"

PluginManager PluginManager::pluginManager_;

namespace {

// Runs the action on the id's renderer, under its lock, when there is one.
template <class Action>
void OnRender(const std::string& id, Action action)
{
    // Declared outside the if so that the renderer stays locked until the action has returned.
    CxRenderLock lock;
    if (PluginRender* render = PluginRender::FindRender(id, lock)) {
        action(*render);
    }
}

}  // namespace

PluginManager::~PluginManager()
{
    RENDER_LOG_INFO("Callback", "~PluginManager");
    nativeXComponentMap_.clear();
    // Runs at static destruction; the renderer map is never destroyed, so it can still be used
    // here.
    PluginRender::DeleteRender();
}

void PluginManager::ExportComponent(OH_NativeXComponent* component)
{
    // One byte more than the longest id, for the terminating null.
    char id[OH_XCOMPONENT_ID_LEN_MAX + 1] = {};
    uint64_t size = sizeof(id);
    if (OH_NativeXComponent_GetXComponentId(component, id, &size) != OH_NATIVEXCOMPONENT_RESULT_SUCCESS) {
        RENDER_LOG_ERROR("PluginManager", "Export: OH_NativeXComponent_GetXComponentId fail");
        return;
    }
    SetNativeXComponent(id, component);
    CxRenderLock lock;
    // With create set the lookup makes a missing renderer, so the result is not null.
    GetRender(id, lock, true)->RegisterCallback(component);
}

void PluginManager::SetNativeXComponent(const std::string& id, OH_NativeXComponent* component)
{
    if (component != nullptr) {
        nativeXComponentMap_[id] = component;
    }
}

PluginRender* PluginManager::GetRender(const std::string& id, CxRenderLock& lock, bool create)
{
    return create ? PluginRender::GetInstance(id, lock) : PluginRender::FindRender(id, lock);
}

void PluginManager::DrawI420(const std::string& id, const StFrame& frame)
{
    // Capturing by reference is enough, as OnRender runs the action before it returns.
    OnRender(id, [&](PluginRender& render) { render.DrawI420(frame); });
}

void PluginManager::DrawRGB(const std::string& id, const StFrame& frame, EM_ROTATE rotate)
{
    OnRender(id, [&](PluginRender& render) { render.DrawRGB(frame, rotate); });
}

void PluginManager::DrawRGBA(const std::string& id, const StFrame& frame, EM_ROTATE rotate)
{
    OnRender(id, [&](PluginRender& render) { render.DrawRGBA(frame, rotate); });
}

void PluginManager::DrawRGB565(const std::string& id, const StFrame& frame, EM_ROTATE rotate)
{
    OnRender(id, [&](PluginRender& render) { render.DrawRGB565(frame, rotate); });
}

void PluginManager::GetRender(const std::string& id, const DrawCallback& callback)
{
    OnRender(id, [&](PluginRender& render) { render.GetRender(callback); });
}

void PluginManager::Render(const std::string& id, const DrawCallback& callback)
{
    OnRender(id, [&](PluginRender& render) { render.Render(callback); });
}
