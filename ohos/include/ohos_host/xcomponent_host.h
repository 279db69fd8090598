// The platform's side of an XComponent, for hosts that stand in for a page:
// a component with an id, a surface that the host creates, resizes and
// destroys, and input events. Every callback the library registered runs on
// the thread that calls the host operation, as on the platform's own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ace/xcomponent/native_interface_xcomponent.h"
#include "ohos_host/native_window_host.h"

namespace OhosHost {

class XComponentHost
{
public:
    explicit XComponentHost(const std::string& id);
    // Destroys a surface still alive first, as a page being closed does.
    ~XComponentHost();
    XComponentHost(const XComponentHost&) = delete;
    XComponentHost& operator=(const XComponentHost&) = delete;

    OH_NativeXComponent* Component() const;
    // Null while there is no surface.
    OHNativeWindow* Window() const;

    void CreateSurface(uint64_t width, uint64_t height);
    void ChangeSurface(uint64_t width, uint64_t height);
    void DestroySurface();
    void SetOffset(double x, double y);

    void Touch();
    void Mouse();
    void Hover(bool isHover);
    void Focus();
    void Key();
    void Blur();

    // What the surface shows; empty when there is no surface.
    PresentedFrame Presented() const;

private:
    std::unique_ptr<OH_NativeXComponent> m_component;
};

}  // namespace OhosHost
