// Host stand-in for the platform's native window type. On the host a window
// is a size and the frames presented to it: an EGL window surface made on it
// is a pbuffer of the window's size, and each buffer swap copies the picture
// into the window (ohos_host/native_window_host.h reads it back).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NativeWindow OHNativeWindow;

#ifdef __cplusplus
}
#endif
