// PluginManager's JS side: the only part of the surface registry that
// calls Node-API, so it is built with the module.
#include "platform/plugin_manager.h"

#include "platform/platform_log.h"

void PluginManager::Export(napi_env env, napi_value exports)
{
    if (env == nullptr || exports == nullptr) {
        RENDER_LOG_ERROR("PluginManager", "Export: env or exports is null");
        return;
    }
    bool hasComponent = false;
    if (napi_has_named_property(env, exports, OH_NATIVE_XCOMPONENT_OBJ, &hasComponent) != napi_ok) {
        RENDER_LOG_ERROR("PluginManager", "Export: napi_has_named_property fail");
        return;
    }
    // Only a load by an XComponent hands one over: a plain import of the
    // module (in Node, for one) has no surface to give, which is no fault.
    if (!hasComponent) {
        RENDER_LOG_INFO("PluginManager", "Export: no XComponent on the exports");
        return;
    }
    napi_value exportInstance = nullptr;
    if (napi_get_named_property(env, exports, OH_NATIVE_XCOMPONENT_OBJ, &exportInstance) != napi_ok) {
        RENDER_LOG_ERROR("PluginManager", "Export: napi_get_named_property fail");
        return;
    }
    void* component = nullptr;
    if (napi_unwrap(env, exportInstance, &component) != napi_ok || component == nullptr) {
        RENDER_LOG_ERROR("PluginManager", "Export: napi_unwrap fail");
        return;
    }
    ExportComponent(static_cast<OH_NativeXComponent*>(component));
}
