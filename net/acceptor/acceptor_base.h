// The counted identity every listener shares.
#pragma once

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "net/acceptor/acceptor.h"

// Joins the listener interface to a reference count guarded by a mutex, so that references may be
// taken and dropped on different threads. The explicit overrides route the interface's counting
// calls to the template base.
class CAcceptorBase : public IAcceptor, public CReferenceControlT<CMutexWrapper>
{
public:
    CAcceptorBase() = default;
    CAcceptorBase(const CAcceptorBase&) = delete;
    CAcceptorBase& operator=(const CAcceptorBase&) = delete;

    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }
    BOOL IsConnector() const override { return FALSE; }

protected:
    // Null when not listening.
    IAcceptorConnectorSink* m_sink = nullptr;
};
