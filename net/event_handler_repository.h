#pragma once

#include <sys/select.h>

#include <memory>

#include "net/event_handler.h"

// The reactor's handler table, indexed by descriptor (0..2047): registration,
// removal and dispatch are one array access.
class CEventHandlerRepository
{
public:
    struct CElement
    {
        IEventHandler* m_handler = nullptr;  // not owned; null: the slot is free
        IEventHandler::MASK m_mask = 0;

        bool IsCleared() const { return m_handler == nullptr; }
        void Clear()
        {
            m_handler = nullptr;
            m_mask = 0;
        }
    };

    int Open();
    int Close();

    bool IsVaildHandle(OS_HANDLE inFd) const { return inFd >= 0 && inFd < m_maxHandlers; }
    int GetMaxHandlers() const { return m_maxHandlers; }
    CElement* GetElement() { return m_handlers.get(); }

    int Find(OS_HANDLE inFd, CElement& outEle) const;
    // 0 for a free slot, 10012 when it replaced a registration.
    int Bind(OS_HANDLE inFd, const CElement& inEle);
    int UnBind(OS_HANDLE inFd);

    // For the select reactor: puts every registered descriptor into the sets
    // its mask asks for (the exception set stays empty); returns the largest
    // descriptor, or -1 when none is registered.
    int FillFdSets(fd_set& inReadFds, fd_set& inWriteFds, fd_set& inExceptFds) const;

    // Sizes the table; the process limits are left alone.
    static int SetRlimit(int resource, int wanted, int& actual);
    // Descriptors from FD_SETSIZE (1024) on do not fit a set and are left out.
    static void FdSet_s(fd_set& inReadFds, fd_set& inWriteFds, fd_set& inExceptFds, OS_HANDLE inFd,
                        const CElement& inEle, int& ioMaxFd);

private:
    std::unique_ptr<CElement[]> m_handlers;
    int m_maxHandlers = 0;
};
