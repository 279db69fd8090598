// A source of proxy records that the proxy manager asks in turn.
#pragma once

#include <string>

#include "base/reference_control.h"
#include "base/types.h"

class CHttpProxyInfo;

class IGetProxyInfo : public IReferenceControl
{
public:
    enum NextReturn {
        // A record is in `out`, with one reference that belongs to the caller.
        NEXT_OK = 0,
        NEXT_NONE = 1,
        // The answer comes later, announced on "HttpProxyManager".
        NEXT_PENDING = 2,
    };

    // 0 when the getter is ready.
    virtual int StartUp(const std::string& name) = 0;
    // Starts again from the first record; false: the getter has nothing more.
    virtual BOOL Reset(const std::string& host, WORD port) = 0;
    virtual NextReturn GetNextProxyInfo(const std::string& host, WORD port, CHttpProxyInfo*& out) = 0;
};
