// Host XComponent: the native component the library sees and the host side
// that drives its surface and events.
#include <cstring>
#include <mutex>

#include "ohos_host/xcomponent_host.h"

// State shared by the library's C calls and the XComponentHost that owns it. The id is set once in
// the host's constructor and read without the lock.
struct OH_NativeXComponent {
    std::string id;
    mutable std::mutex mutex;  // the fields below; callbacks run outside it
    // The size last given to CreateSurface or ChangeSurface. DestroySurface leaves it in place.
    uint64_t width = 0;
    uint64_t height = 0;
    double offsetX = 0;
    double offsetY = 0;
    // Made by CreateSurface and freed by DestroySurface; null between the two.
    OHNativeWindow* window = nullptr;
    // This table and the mouse one are kept by pointer, not copied, so the library must keep them
    // alive while events can still arrive.
    OH_NativeXComponent_Callback* surface = nullptr;
    OH_NativeXComponent_MouseEvent_Callback* mouse = nullptr;
    OH_NativeXComponent_EventCallback focus = nullptr;
    OH_NativeXComponent_EventCallback key = nullptr;
    OH_NativeXComponent_EventCallback blur = nullptr;
};

namespace {

// The member pointer selects which callback slot to fill, so all five registrations share one
// check and one lock. Null is refused, which means a callback can be replaced but not removed.
template <class Field, class Value>
int32_t Store(OH_NativeXComponent* component, Field OH_NativeXComponent::*field, Value value)
{
    if (component == nullptr || value == nullptr) {
        return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(component->mutex);
    component->*field = value;
    return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

}  // namespace

extern "C" {

// On entry size is the buffer's room including the terminator, on return the length without it.
// For the id "main" the buffer needs 5 bytes and size comes back as 4.
int32_t OH_NativeXComponent_GetXComponentId(OH_NativeXComponent* component, char* id, uint64_t* size)
{
    if (component == nullptr || id == nullptr || size == nullptr || *size < component->id.size() + 1) {
        return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
    }
    std::memcpy(id, component->id.c_str(), component->id.size() + 1);
    *size = component->id.size();
    return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

int32_t OH_NativeXComponent_GetXComponentSize(OH_NativeXComponent* component, const void* window, uint64_t* width,
                                              uint64_t* height)
{
    // The window is only checked for null, not compared with the component's own; the answer comes
    // from the component.
    if (component == nullptr || window == nullptr || width == nullptr || height == nullptr) {
        return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(component->mutex);
    *width = component->width;
    *height = component->height;
    return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

int32_t OH_NativeXComponent_GetXComponentOffset(OH_NativeXComponent* component, const void* window, double* x,
                                                double* y)
{
    if (component == nullptr || window == nullptr || x == nullptr || y == nullptr) {
        return OH_NATIVEXCOMPONENT_RESULT_BAD_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(component->mutex);
    *x = component->offsetX;
    *y = component->offsetY;
    return OH_NATIVEXCOMPONENT_RESULT_SUCCESS;
}

// Only stores the table. A surface that already exists is not announced again, so the library has
// to register before CreateSurface to get OnSurfaceCreated.
int32_t OH_NativeXComponent_RegisterCallback(OH_NativeXComponent* component, OH_NativeXComponent_Callback* callback)
{
    return Store(component, &OH_NativeXComponent::surface, callback);
}

// One table serves both Mouse and Hover.
int32_t OH_NativeXComponent_RegisterMouseEventCallback(OH_NativeXComponent* component,
                                                       OH_NativeXComponent_MouseEvent_Callback* callback)
{
    return Store(component, &OH_NativeXComponent::mouse, callback);
}

int32_t OH_NativeXComponent_RegisterFocusEventCallback(OH_NativeXComponent* component,
                                                       OH_NativeXComponent_EventCallback callback)
{
    return Store(component, &OH_NativeXComponent::focus, callback);
}

int32_t OH_NativeXComponent_RegisterKeyEventCallback(OH_NativeXComponent* component,
                                                     OH_NativeXComponent_EventCallback callback)
{
    return Store(component, &OH_NativeXComponent::key, callback);
}

int32_t OH_NativeXComponent_RegisterBlurEventCallback(OH_NativeXComponent* component,
                                                      OH_NativeXComponent_EventCallback callback)
{
    return Store(component, &OH_NativeXComponent::blur, callback);
}

}  // extern "C"

namespace OhosHost {

namespace {

// Reads a registered callback under the lock; the call happens outside it,
// since the library calls back into the component from its callbacks.
template <class Field>
Field Registered(const OH_NativeXComponent& component, Field OH_NativeXComponent::*field, OHNativeWindow** window)
{
    // Callback and window are copied under a single lock, so they belong to the same moment. The
    // mutex is not recursive: a callback run while it is held would deadlock as soon as it asked
    // for the component's size.
    std::lock_guard<std::mutex> lock(component.mutex);
    *window = component.window;
    return component.*field;
}

}  // namespace

XComponentHost::XComponentHost(const std::string& id) : m_component(new OH_NativeXComponent)
{
    m_component->id = id;
}

XComponentHost::~XComponentHost()
{
    // Done while the component still exists, since OnSurfaceDestroyed is handed a pointer to it.
    DestroySurface();
}

// The host keeps ownership; the pointer is good only as long as this XComponentHost.
OH_NativeXComponent* XComponentHost::Component() const
{
    return m_component.get();
}

OHNativeWindow* XComponentHost::Window() const
{
    std::lock_guard<std::mutex> lock(m_component->mutex);
    return m_component->window;
}

void XComponentHost::CreateSurface(uint64_t width, uint64_t height)
{
    // Ends an earlier surface first, so the library sees its destruction before the new creation
    // and the old window is not leaked. Without a surface this does nothing.
    DestroySurface();
    {
        std::lock_guard<std::mutex> lock(m_component->mutex);
        m_component->width = width;
        m_component->height = height;
        // Set under the same lock as the size, so no reader sees the new window with the old
        // dimensions.
        m_component->window = CreateNativeWindow(static_cast<int>(width), static_cast<int>(height));
    }
    OHNativeWindow* window = nullptr;
    OH_NativeXComponent_Callback* callback = Registered(*m_component, &OH_NativeXComponent::surface, &window);
    if (callback != nullptr && callback->OnSurfaceCreated != nullptr) {
        callback->OnSurfaceCreated(m_component.get(), window);
    }
}

void XComponentHost::ChangeSurface(uint64_t width, uint64_t height)
{
    {
        std::lock_guard<std::mutex> lock(m_component->mutex);
        // Without a surface the new size is dropped, not saved for later, and no callback runs.
        if (m_component->window == nullptr) {
            return;
        }
        m_component->width = width;
        m_component->height = height;
        // The window pointer stays the same. An EGL surface already made on it keeps its old
        // pbuffer size, and swaps copy the smaller of the two: after 100 x 100 grows to 200 x 150,
        // pictures stay 100 x 100 until the library makes a new EGL surface.
        ResizeNativeWindow(m_component->window, static_cast<int>(width), static_cast<int>(height));
    }
    OHNativeWindow* window = nullptr;
    OH_NativeXComponent_Callback* callback = Registered(*m_component, &OH_NativeXComponent::surface, &window);
    if (callback != nullptr && callback->OnSurfaceChanged != nullptr) {
        callback->OnSurfaceChanged(m_component.get(), window);
    }
}

void XComponentHost::DestroySurface()
{
    OHNativeWindow* window = nullptr;
    OH_NativeXComponent_Callback* callback = Registered(*m_component, &OH_NativeXComponent::surface, &window);
    // Makes repeated calls harmless, such as the destructor's after an explicit DestroySurface.
    if (window == nullptr) {
        return;
    }
    if (callback != nullptr && callback->OnSurfaceDestroyed != nullptr) {
        // The window is still alive and still set here, so the library can release what it built
        // on it and query the component during the callback.
        callback->OnSurfaceDestroyed(m_component.get(), window);
    }
    {
        std::lock_guard<std::mutex> lock(m_component->mutex);
        // Cleared before the window is freed, so Window and Presented find null rather than a dead
        // pointer.
        m_component->window = nullptr;
    }
    DestroyNativeWindow(window);
}

// No callback announces the move; the library sees it the next time it asks for the offset.
void XComponentHost::SetOffset(double x, double y)
{
    std::lock_guard<std::mutex> lock(m_component->mutex);
    m_component->offsetX = x;
    m_component->offsetY = y;
}

// Passes no touch data, only the component and window. It uses the surface table, not the mouse
// one, and still fires without a surface, with a null window.
void XComponentHost::Touch()
{
    OHNativeWindow* window = nullptr;
    OH_NativeXComponent_Callback* callback = Registered(*m_component, &OH_NativeXComponent::surface, &window);
    if (callback != nullptr && callback->DispatchTouchEvent != nullptr) {
        callback->DispatchTouchEvent(m_component.get(), window);
    }
}

void XComponentHost::Mouse()
{
    OHNativeWindow* window = nullptr;
    OH_NativeXComponent_MouseEvent_Callback* callback =
        Registered(*m_component, &OH_NativeXComponent::mouse, &window);
    if (callback != nullptr && callback->DispatchMouseEvent != nullptr) {
        callback->DispatchMouseEvent(m_component.get(), window);
    }
}

void XComponentHost::Hover(bool isHover)
{
    // Fetched only because Registered needs somewhere to put it; the hover callback takes the
    // component and the flag.
    OHNativeWindow* window = nullptr;
    OH_NativeXComponent_MouseEvent_Callback* callback =
        Registered(*m_component, &OH_NativeXComponent::mouse, &window);
    if (callback != nullptr && callback->DispatchHoverEvent != nullptr) {
        callback->DispatchHoverEvent(m_component.get(), isHover);
    }
}

void XComponentHost::Focus()
{
    OHNativeWindow* window = nullptr;
    // Focus, key and blur are bare function pointers rather than tables, so a single null test is
    // enough.
    if (auto callback = Registered(*m_component, &OH_NativeXComponent::focus, &window)) {
        callback(m_component.get(), window);
    }
}

void XComponentHost::Key()
{
    OHNativeWindow* window = nullptr;
    if (auto callback = Registered(*m_component, &OH_NativeXComponent::key, &window)) {
        callback(m_component.get(), window);
    }
}

void XComponentHost::Blur()
{
    OHNativeWindow* window = nullptr;
    if (auto callback = Registered(*m_component, &OH_NativeXComponent::blur, &window)) {
        callback(m_component.get(), window);
    }
}

PresentedFrame XComponentHost::Presented() const
{
    // Held through the read, so DestroySurface cannot clear and free the window midway. The frame
    // is returned by value; once the surface is destroyed its picture is gone and a default frame
    // comes back.
    std::lock_guard<std::mutex> lock(m_component->mutex);
    return m_component->window != nullptr ? ReadPresented(m_component->window) : PresentedFrame();
}

}  // namespace OhosHost
