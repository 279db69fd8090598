// The module's JS functions, appended group by group to one descriptor list
// in the order the application knows them.
#pragma once

#include <napi/native_api.h>

#include <vector>

using JsFunctionList = std::vector<napi_property_descriptor>;

// Appends one function with default attributes: not writable, not
// enumerable, not configurable.
void AddJsFunction(JsFunctionList& list, const char* name, napi_callback function);

void InitEnv(napi_env env, JsFunctionList& list);
void InitVodPlayer(napi_env env, JsFunctionList& list);
void InitLivePlayer(napi_env env, JsFunctionList& list);
void InitDocPlayer(napi_env env, JsFunctionList& list);
void JniInitDownloadService(napi_env env, JsFunctionList& list);

// Defines every function on `exports` and registers the application's
// surface when `exports` carries one.
napi_value ModuleInit(napi_env env, napi_value exports);
