// Host native windows and the EGL calls that make a window of ours behave
// like a window: headless EGL (EGL_PLATFORM=surfaceless) has no window
// surfaces, so the window-surface calls are answered here with a pbuffer of
// the window's size, and a buffer swap copies the picture into the window,
// which is what a host reads back. Other EGL calls go to Mesa unchanged.
// These definitions are hidden: they stand in for EGL's only inside our own
// binaries, and reach EGL's through dlsym(RTLD_NEXT).
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ohos_host/native_window_host.h"

namespace {

struct WindowState {
    std::mutex mutex;
    int width = 0;
    int height = 0;
    OhosHost::PresentedFrame presented;
    size_t keep = 0;
    std::deque<OhosHost::PresentedFrame> kept;  // the last `keep` pictures, oldest first
};

}  // namespace

struct NativeWindow {
    std::shared_ptr<WindowState> state = std::make_shared<WindowState>();
};

namespace {

// Live windows, and the surfaces made on them. Process-wide; never
// destroyed, so a swap during exit still finds it.
class WindowRegistry
{
public:
    static WindowRegistry& Get()
    {
        static WindowRegistry* registry = new WindowRegistry;
        return *registry;
    }

    void AddWindow(NativeWindow* window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows.insert(window);
    }

    void RemoveWindow(NativeWindow* window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_windows.erase(window);
        for (auto it = m_surfaces.begin(); it != m_surfaces.end();) {
            it = it->second == window->state ? m_surfaces.erase(it) : std::next(it);
        }
    }

    // The window's state when it is one of ours and alive.
    std::shared_ptr<WindowState> StateOf(NativeWindow* window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_windows.count(window) != 0 ? window->state : nullptr;
    }

    void BindSurface(EGLSurface surface, std::shared_ptr<WindowState> state)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_surfaces[surface] = std::move(state);
    }

    void UnbindSurface(EGLSurface surface)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_surfaces.erase(surface);
    }

    std::shared_ptr<WindowState> WindowOf(EGLSurface surface)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_surfaces.find(surface);
        return it != m_surfaces.end() ? it->second : nullptr;
    }

private:
    std::mutex m_mutex;
    std::set<NativeWindow*> m_windows;
    std::map<EGLSurface, std::shared_ptr<WindowState>> m_surfaces;
};

template <class Function>
Function MesaEgl(Function, const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

#define MESA_EGL(name) MesaEgl(&name, #name)

// Mesa frees part of its driver's state only as the process ends: unloaded
// with the last display, the driver leaves that state behind, and
// LeakSanitizer reports it. The host keeps the driver loaded, as a process
// that draws for all its life does.
void KeepDriverLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<std::string> drivers;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* found) {
                const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
                const std::string suffix = "_dri.so";
                if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    static_cast<std::vector<std::string>*>(found)->push_back(name);
                }
                return 0;
            },
            &drivers);
        for (const std::string& driver : drivers) {
            dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
    });
}

// Reads the surface current on this thread into the window, top row first.
void Present(EGLDisplay display, EGLSurface surface, WindowState& window)
{
    if (eglGetCurrentSurface(EGL_DRAW) != surface) {
        return;
    }
    EGLint surfaceWidth = 0;
    EGLint surfaceHeight = 0;
    eglQuerySurface(display, surface, EGL_WIDTH, &surfaceWidth);
    eglQuerySurface(display, surface, EGL_HEIGHT, &surfaceHeight);
    int width;
    int height;
    {
        std::lock_guard<std::mutex> lock(window.mutex);
        width = std::min(window.width, static_cast<int>(surfaceWidth));
        height = std::min(window.height, static_cast<int>(surfaceHeight));
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(height));

    // The caller's read state is put back as it was.
    GLint framebuffer = 0;
    GLint alignment = 4;
    GLint rowLength = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));

    std::lock_guard<std::mutex> lock(window.mutex);
    OhosHost::PresentedFrame& presented = window.presented;
    presented.width = width;
    presented.height = height;
    presented.rgba.resize(bottomUp.size());
    for (int row = 0; row < height; ++row) {
        std::copy_n(bottomUp.data() + static_cast<size_t>(height - 1 - row) * rowBytes, rowBytes,
                    presented.rgba.data() + static_cast<size_t>(row) * rowBytes);
    }
    ++presented.presents;
    if (window.keep > 0) {
        window.kept.push_back(presented);
        if (window.kept.size() > window.keep) {
            window.kept.pop_front();
        }
    }
}

}  // namespace

extern "C" {

// A request for window surfaces asks for pbuffer surfaces, which stand in for them.
EGLBoolean eglChooseConfig(EGLDisplay display, const EGLint* attributes, EGLConfig* configs, EGLint size,
                           EGLint* count)
{
    std::vector<EGLint> asked;
    for (const EGLint* a = attributes; a != nullptr && a[0] != EGL_NONE; a += 2) {
        EGLint value = a[1];
        if (a[0] == EGL_SURFACE_TYPE && (value & EGL_WINDOW_BIT) != 0) {
            value = (value & ~EGL_WINDOW_BIT) | EGL_PBUFFER_BIT;
        }
        asked.push_back(a[0]);
        asked.push_back(value);
    }
    asked.push_back(EGL_NONE);
    static const auto mesa = MESA_EGL(eglChooseConfig);
    return mesa(display, asked.data(), configs, size, count);
}

EGLSurface eglCreateWindowSurface(EGLDisplay display, EGLConfig config, EGLNativeWindowType native,
                                  const EGLint* attributes)
{
    std::shared_ptr<WindowState> window = WindowRegistry::Get().StateOf(reinterpret_cast<NativeWindow*>(native));
    if (window == nullptr) {
        static const auto mesa = MESA_EGL(eglCreateWindowSurface);
        return mesa(display, config, native, attributes);
    }
    EGLint size[] = {EGL_WIDTH, 0, EGL_HEIGHT, 0, EGL_NONE};
    {
        std::lock_guard<std::mutex> lock(window->mutex);
        size[1] = window->width;
        size[3] = window->height;
    }
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    KeepDriverLoaded();
    if (surface != EGL_NO_SURFACE) {
        WindowRegistry::Get().BindSurface(surface, std::move(window));
    }
    return surface;
}

EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    if (std::shared_ptr<WindowState> window = WindowRegistry::Get().WindowOf(surface)) {
        Present(display, surface, *window);
    }
    static const auto mesa = MESA_EGL(eglSwapBuffers);
    return mesa(display, surface);
}

EGLBoolean eglDestroySurface(EGLDisplay display, EGLSurface surface)
{
    WindowRegistry::Get().UnbindSurface(surface);
    static const auto mesa = MESA_EGL(eglDestroySurface);
    return mesa(display, surface);
}

}  // extern "C"

namespace OhosHost {

OHNativeWindow* CreateNativeWindow(int width, int height)
{
    auto* window = new NativeWindow;
    window->state->width = width;
    window->state->height = height;
    WindowRegistry::Get().AddWindow(window);
    return window;
}

void ResizeNativeWindow(OHNativeWindow* window, int width, int height)
{
    std::lock_guard<std::mutex> lock(window->state->mutex);
    window->state->width = width;
    window->state->height = height;
}

void DestroyNativeWindow(OHNativeWindow* window)
{
    if (window == nullptr) {
        return;
    }
    WindowRegistry::Get().RemoveWindow(window);
    delete window;
}

PresentedFrame ReadPresented(const OHNativeWindow* window)
{
    std::lock_guard<std::mutex> lock(window->state->mutex);
    return window->state->presented;
}

void KeepPresented(OHNativeWindow* window, size_t count)
{
    std::lock_guard<std::mutex> lock(window->state->mutex);
    window->state->keep = count;
    while (window->state->kept.size() > count) {
        window->state->kept.pop_front();
    }
}

PresentedFrame ReadPresented(const OHNativeWindow* window, uint64_t presents)
{
    std::lock_guard<std::mutex> lock(window->state->mutex);
    for (const PresentedFrame& frame : window->state->kept) {
        if (frame.presents == presents) {
            return frame;
        }
    }
    return PresentedFrame();
}

}  // namespace OhosHost
