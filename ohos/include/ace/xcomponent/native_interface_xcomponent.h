// Host stand-in for the XComponent native interface: the calls our render
// layer makes on a component the page placed. The host side (creating a
// component and driving its surface) is in ohos_host/xcomponent_host.h.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Name of the exports property that carries the component to a module.
#define OH_NATIVE_XCOMPONENT_OBJ ("__NATIVE_XCOMPONENT_OBJ__")
// Longest id; a read buffer needs one more byte for the terminator.
#define OH_XCOMPONENT_ID_LEN_MAX 128

enum {
    OH_NATIVEXCOMPONENT_RESULT_SUCCESS = 0,
    OH_NATIVEXCOMPONENT_RESULT_FAILED = -1,
    OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER = -2,
};

typedef struct OH_NativeXComponent OH_NativeXComponent;

// Surface callbacks; `window` is the component's native window.
typedef struct OH_NativeXComponent_Callback {
    void (*OnSurfaceCreated)(OH_NativeXComponent* component, void* window);
    void (*OnSurfaceChanged)(OH_NativeXComponent* component, void* window);
    void (*OnSurfaceDestroyed)(OH_NativeXComponent* component, void* window);
    void (*DispatchTouchEvent)(OH_NativeXComponent* component, void* window);
} OH_NativeXComponent_Callback;

typedef struct OH_NativeXComponent_MouseEvent_Callback {
    void (*DispatchMouseEvent)(OH_NativeXComponent* component, void* window);
    void (*DispatchHoverEvent)(OH_NativeXComponent* component, bool isHover);
} OH_NativeXComponent_MouseEvent_Callback;

typedef void (*OH_NativeXComponent_EventCallback)(OH_NativeXComponent* component, void* window);

// Copies the id and its terminator into `id`; `*size` holds the buffer's
// size on entry and the id's length on return. BAD_PARAMETER when an
// argument is null or the buffer cannot take the id and its terminator.
int32_t OH_NativeXComponent_GetXComponentId(OH_NativeXComponent* component, char* id, uint64_t* size);
int32_t OH_NativeXComponent_GetXComponentSize(OH_NativeXComponent* component, const void* window,
                                              uint64_t* width, uint64_t* height);
int32_t OH_NativeXComponent_GetXComponentOffset(OH_NativeXComponent* component, const void* window,
                                                double* x, double* y);

// The records are kept by address: they must outlive the registration.
int32_t OH_NativeXComponent_RegisterCallback(OH_NativeXComponent* component,
                                             OH_NativeXComponent_Callback* callback);
int32_t OH_NativeXComponent_RegisterMouseEventCallback(OH_NativeXComponent* component,
                                                       OH_NativeXComponent_MouseEvent_Callback* callback);
int32_t OH_NativeXComponent_RegisterFocusEventCallback(OH_NativeXComponent* component,
                                                       OH_NativeXComponent_EventCallback callback);
int32_t OH_NativeXComponent_RegisterKeyEventCallback(OH_NativeXComponent* component,
                                                     OH_NativeXComponent_EventCallback callback);
int32_t OH_NativeXComponent_RegisterBlurEventCallback(OH_NativeXComponent* component,
                                                      OH_NativeXComponent_EventCallback callback);

#ifdef __cplusplus
}
#endif
