#pragma once

#include "base/types.h"

// Reacts to the events of one descriptor, always on its reactor's thread.
// OnInput/OnOutput return 0 when handled, -2 when the call would block (the
// registration stays), anything else on failure (the reactor then removes the
// handler and calls OnClose). A handler stays valid for the whole dispatch
// that called it, so it is never destroyed inside its own callback.
class IEventHandler
{
public:
    typedef DWORD MASK;
    static constexpr MASK NULL_MASK = 0;
    static constexpr MASK ACCEPT_MASK = 0x1;
    static constexpr MASK CONNECT_MASK = 0x2;
    static constexpr MASK READ_MASK = 0x4;
    static constexpr MASK WRITE_MASK = 0x8;
    // What a registration keeps and what a removal strips.
    static constexpr MASK EVENT_BITS_MASK = 0x3f;
    // Given to a removal: call OnClose when no event bit is left.
    static constexpr MASK CALL_ONCLOSE_MASK = 0x40;
    // Events only: error or hang-up; the reactor's own queue has messages.
    static constexpr MASK CLOSE_MASK = 0x80;
    static constexpr MASK EVENTQUEUE_MASK = 0x100;
    // Events only, with a read: the peer has shut down its sending side.
    static constexpr MASK READ_HANGUP_MASK = 0x200;

    virtual OS_HANDLE GetHandle() const { return OS_INVALID_HANDLE; }
    virtual int OnInput(OS_HANDLE) { return -1; }
    // Comes just before the OnInput of an event that also says the peer has
    // shut down its sending side: an edge-triggered reader must then read on
    // to the end of the stream, as no later event will tell it.
    virtual void OnInputHangUp(OS_HANDLE) {}
    virtual int OnOutput(OS_HANDLE) { return -1; }
    virtual int OnException(OS_HANDLE) { return -1; }
    // `mask` is the mask that was registered when the handler was removed.
    virtual int OnClose(OS_HANDLE, MASK) { return -1; }
    virtual ~IEventHandler() = default;
};
