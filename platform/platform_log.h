// Log lines of the platform layer: the render classes write under a domain
// of their own with a tag per class, audio and camera under the SDK's
// domain and tag.
#pragma once

#include "hilog/log.h"

constexpr unsigned int kRenderLogDomain = 0xFF00;
constexpr unsigned int kSdkLogDomain = 0x3200;

#define RENDER_LOG_INFO(tag, ...) OH_LOG_Print(LOG_APP, LOG_INFO, kRenderLogDomain, tag, __VA_ARGS__)
#define RENDER_LOG_ERROR(tag, ...) OH_LOG_Print(LOG_APP, LOG_ERROR, kRenderLogDomain, tag, __VA_ARGS__)
#define SDK_LOG_INFO(...) OH_LOG_Print(LOG_APP, LOG_INFO, kSdkLogDomain, "TarnSDK", __VA_ARGS__)
#define SDK_LOG_ERROR(...) OH_LOG_Print(LOG_APP, LOG_ERROR, kSdkLogDomain, "TarnSDK", __VA_ARGS__)
