// The module "RAVLO": registered when the library is loaded, its functions
// defined when the application imports it.
#include "napi/js_function_table.h"

#include "napi/hook_log_message.h"
#include "napi/st_value.h"
#include "platform/plugin_manager.h"

namespace {

napi_value Add(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    double sum = 0;
    for (int i = 0; i < 2; ++i) {
        double value = 0;
        if (TypeValue(env, params[i].value()) == napi_number) {
            napi_get_value_double(env, params[i].value(), &value);
        }
        sum += value;
    }
    napi_value result = nullptr;
    napi_create_double(env, sum, &result);
    return result;
}

napi_module g_module = {
    1,            // nm_version
    0,            // nm_flags
    nullptr,      // nm_filename
    &ModuleInit,  // nm_register_func
    "RAVLO",      // nm_modname
    nullptr,      // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

napi_value ModuleInit(napi_env env, napi_value exports)
{
    JsFunctionList list;
    AddJsFunction(list, "add", &Add);
    AddJsFunction(list, "HookLogMessage", &HookLogMessage);
    AddJsFunction(list, "UnHookLogMessage", &UnHookLogMessage);
    InitEnv(env, list);
    InitVodPlayer(env, list);
    InitLivePlayer(env, list);
    InitDocPlayer(env, list);
    JniInitDownloadService(env, list);
    napi_define_properties(env, exports, list.size(), list.data());
    PluginManager::GetInstance()->Export(env, exports);
    return exports;
}

// Runs when the library is loaded, before any JS can import the module.
__attribute__((constructor)) static void RegisterStrovikModule()
{
    napi_module_register(&g_module);
}
