// A transport that goes nowhere, for harnesses that hand a transport sink
// what a peer would send: it takes the sink and everything sent, and
// reports nothing by itself. Reference counted from zero.
#pragma once

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "net/transport/transport.h"

class CFuzzTransport : public ITransport, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int OpenWithSink(ITransportSink* sink) override
    {
        if (!sink) {
            return RV_ERROR_INVALID_ARG;
        }
        m_sink = sink;
        return RV_OK;
    }
    ITransportSink* GetSink() const override { return m_sink; }
    int SendData(CDataPackage&) override { return m_sink ? RV_OK : RV_ERROR_NOT_AVAILABLE; }
    int SetOption(unsigned int, void*) override { return RV_OK; }
    int GetOption(unsigned int, void*) override { return RV_ERROR_INVALID_ARG; }
    int Disconnect(int) override
    {
        m_sink = nullptr;
        return RV_OK;
    }

private:
    ITransportSink* m_sink = nullptr;
};
