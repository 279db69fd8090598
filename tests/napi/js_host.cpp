// The page host of the JS tests, built into one add-on with the whole
// library so that both share the surface registry. The add-on's first load
// gives the module; loading it again gives these host functions (Node then
// calls napi_register_module_v1).
#include <napi/native_api.h>

#include <memory>
#include <string>

#include "napi/js_function_table.h"
#include "napi/js_value_makers.h"
#include "napi/st_value.h"
#include "ohos_host/xcomponent_host.h"
#include "platform/plugin_manager.h"
#include "playback/download/record_download.h"

namespace {

// The surface the document player draws on, as a page would place it.
std::unique_ptr<OhosHost::XComponentHost> g_pageSurface;

// createPageSurface(width, height[, id[, kept]]): a fresh surface, by default
// the document player's "SWF_01(RGB)", keeping the pictures of its last
// `kept` buffer swaps for presented(swap).
napi_value CreatePageSurface(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    g_pageSurface.reset();
    const std::string id = params.size() > 2 ? params[2].toString() : "SWF_01(RGB)";
    g_pageSurface = std::make_unique<OhosHost::XComponentHost>(id);
    // Handed over as the platform does: wrapped in an exports object.
    StObject exports(env);
    napi_value wrapper = nullptr;
    napi_create_object(env, &wrapper);
    napi_wrap(env, wrapper, g_pageSurface->Component(), nullptr, nullptr, nullptr);
    exports.AddObject(OH_NATIVE_XCOMPONENT_OBJ, wrapper);
    PluginManager::GetInstance()->Export(env, exports.value());
    g_pageSurface->CreateSurface(static_cast<uint64_t>(params[0].toInt64()), static_cast<uint64_t>(params[1].toInt64()));
    if (params.size() > 3) {
        OhosHost::KeepPresented(g_pageSurface->Window(), static_cast<size_t>(params[3].toInt64()));
    }
    return nullptr;
}

napi_value DestroyPageSurface(napi_env, napi_callback_info)
{
    g_pageSurface.reset();
    return nullptr;
}

// presented([swap]): { width, height, presents, rgba } of the last buffer
// swap, or of the swap numbered `swap` (from 1) while the surface keeps it
// (an empty picture otherwise).
napi_value Presented(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    const OHNativeWindow* window = g_pageSurface ? g_pageSurface->Window() : nullptr;
    OhosHost::PresentedFrame frame;
    if (window != nullptr) {
        frame = params.size() > 0 ? OhosHost::ReadPresented(window, static_cast<uint64_t>(params[0].toInt64()))
                                  : OhosHost::ReadPresented(window);
    }
    StObject result(env);
    result.AddNumber("width", frame.width);
    result.AddNumber("height", frame.height);
    result.AddNumber("presents", static_cast<long>(frame.presents));
    napi_value rgba = nullptr;
    napi_create_buffer_copy(env, frame.rgba.size(), frame.rgba.data(), nullptr, &rgba);
    result.AddObject("rgba", rgba);
    return result.value();
}

// setDownloadReportPeriod(seconds): downloads started after it report their
// progress that often, so a short download reports more than once.
napi_value SetDownloadReportPeriod(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    double seconds = 0;
    napi_get_value_double(env, params[0].value(), &seconds);
    CRecordDownload::SetReportPeriod(CTimeValueWrapper(seconds));
    return nullptr;
}

napi_value Init(napi_env env, napi_value exports)
{
    JsFunctionList functions;
    AddJsFunction(functions, "createPageSurface", &CreatePageSurface);
    AddJsFunction(functions, "destroyPageSurface", &DestroyPageSurface);
    AddJsFunction(functions, "presented", &Presented);
    AddJsFunction(functions, "setDownloadReportPeriod", &SetDownloadReportPeriod);
    napi_define_properties(env, exports, functions.size(), functions.data());
    return exports;
}

}  // namespace

NAPI_MODULE(strovik_js_host, Init)
