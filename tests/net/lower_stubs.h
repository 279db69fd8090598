// Stand-ins for the real transport, connector and acceptor below the
// thread-proxy halves, for tests that drive those by hand on the network
// thread.
#pragma once

#include <atomic>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "net/acceptor/acceptor_base.h"
#include "net/connector/connector.h"
#include "net/transport/transport.h"

// A real transport that takes everything and counts its disconnects.
class StubTransport : public ITransport, public CReferenceControlT<CMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }
    int OpenWithSink(ITransportSink* /*sink*/) override { return RV_OK; }
    ITransportSink* GetSink() const override { return nullptr; }
    int SendData(CDataPackage& /*data*/) override { return RV_OK; }
    int SetOption(unsigned int /*code*/, void* /*arg*/) override { return RV_ERROR_INVALID_ARG; }
    int GetOption(unsigned int /*code*/, void* /*arg*/) override { return RV_ERROR_INVALID_ARG; }
    int Disconnect(int /*reason*/) override
    {
        ++disconnects;
        return RV_OK;
    }

    std::atomic<int> disconnects{0};
};

// A real connector that reports only when the test tells it to, on the
// thread the test calls Report on.
class StubConnector : public IConnector, public CReferenceControlT<CMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }
    void AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& /*peer*/, CTimeValueWrapper* /*timeout*/,
                      const std::string& /*name*/, CNetAddress* /*local*/) override
    {
        m_sink = sink;
    }
    void CancelConnect() override { m_sink = nullptr; }
    void Report(int result, ITransport* transport)
    {
        if (IAcceptorConnectorSink* sink = m_sink.load()) {
            sink->OnConnectIndication(result, transport, this);
        }
    }

private:
    std::atomic<IAcceptorConnectorSink*> m_sink{nullptr};
};

// A real acceptor that reports a connection only when the test tells it to,
// on the network thread.
class StubAcceptor : public CAcceptorBase
{
public:
    int StartListen(IAcceptorConnectorSink* sink, const CNetAddress& /*local*/) override
    {
        m_sink = sink;
        return RV_OK;
    }
    int StopListen(int /*reason*/) override
    {
        m_sink = nullptr;
        return RV_OK;
    }
    void Report(ITransport* transport)
    {
        if (m_sink != nullptr) {
            m_sink->OnConnectIndication(RV_OK, transport, this);
        }
    }
};
