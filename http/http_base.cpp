/*
 * Moves messages between an HTTP connection's owner and its transport. An outgoing message gets
 * its head and body joined, then goes straight to the transport or into m_pendingData, which
 * OnSend drains in order. Incoming data runs through the owner's parse step before the sink sees
 * the rest. A parse failure and a disconnection both end in Close_t, which clears transport and
 * sink, so the sink is saved first and told last.
 */
#include "http/http_base.h"

#include <string>

#include "base/log_wrapper.h"
#include "http/http_atom_list.h"

CHttpBase::CHttpBase(ITransport* transportId, BOOL isServer) : m_isServer(isServer), m_transportId(transportId)
{
    RV_ASSERT(m_transportId);
}

CHttpBase::~CHttpBase()
{
    FreePendingData();
}

int CHttpBase::SetContentLength_i(CHttpHeaderMgr& header, CDataPackage* body)
{
    // A null body still writes a Content-Length of 0, which tells the peer that nothing follows
    // the head.
    const DWORD length = body != nullptr ? body->GetPackageLength() : 0;
    return header.SetHeader(CHttpAtomList::Content_Length, std::to_string(length), TRUE) ? RV_OK : RV_ERROR_FAILURE;
}

int CHttpBase::SendData_i(CDataPackage& data)
{
    RV_ASSERT_RETURN(m_transport, RV_ERROR_NOT_INITIALIZED);
    // The limit is checked before adding, so the held data may pass it by one package: with
    // 1048575 bytes held and a limit of 1048576, a 5000-byte send is still accepted. Once set,
    // m_sendBlocked refuses every send until OnSend clears it.
    if (m_sendBlocked || (m_pendingData != nullptr && m_pendingData->GetPackageLength() >= m_maxPendingSize)) {
        m_sendBlocked = TRUE;
        return RV_ERROR_PARTIAL_DATA;
    }
    if (m_pendingData == nullptr) {
        const int rv = m_transport->SendData(data);
        if (rv != RV_ERROR_PARTIAL_DATA) {
            // Taken, or a transport that can carry nothing: holding the data
            // would report as sent what never can be.
            return rv;
        }
    }
    // Behind held data, or refused for now: wait for OnSend, in order.
    CDataPackage* copy = data.DuplicatePackage();
    // Duplicated only after the attempt above, so the copy holds what data has left at that point.
    if (copy == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    if (m_pendingData == nullptr) {
        m_pendingData = copy;
        RV_LOG_INFO_THIS("part data, len=" << copy->GetPackageLength());
    } else {
        m_pendingData->Append(copy);
    }
    // Held data counts as sent; a caller that repeated it would send it twice.
    return RV_OK;
}

void CHttpBase::OnSend(ITransport* transport)
{
    CheckTransport(transport);
    if (m_pendingData == nullptr || !m_transport) {
        return;
    }
    const int rv = m_transport->SendData(*m_pendingData);
    RV_LOG_INFO_THIS("rv=" << rv << ", leave len=" << m_pendingData->GetPackageLength());
    if (rv == RV_ERROR_PARTIAL_DATA) {
        // The head of the chain may change here, so the field must take the result.
        m_pendingData = m_pendingData->ReclaimGarbage();
    } else {
        // Sent, or never to be sent: a stopped transport reports its end.
        FreePendingData();
    }

    RV_ASSERT(m_sink);
    const bool roomAgain = m_pendingData == nullptr || m_pendingData->GetPackageLength() < m_maxPendingSize;
    if (m_sendBlocked && roomAgain && m_sink != nullptr) {
        // Cleared before the callback, because a sink that sends from inside OnSend would
        // otherwise be refused again.
        m_sendBlocked = FALSE;
        m_sink->OnSend(m_transportId);
    }
}

void CHttpBase::OnReceive(CDataPackage& data, ITransport* transport)
{
    CheckTransport(transport);
    const int rv = ParserHttpProtocol_t(data);
    if (rv == RV_ERROR_PARTIAL_DATA) {
        return;
    }
    if (rv != RV_OK) {
        // Close_t clears m_sink, so the pointer is kept here for the final report.
        ITransportSink* pSinkTmp = m_sink;
        Close_t(rv);
        RV_ASSERT_RETURN_VOID(pSinkTmp);
        // The sink gets the general parse error, while the transport was closed with the parser's
        // own code.
        pSinkTmp->OnDisconnect(RV_ERROR_PARSE_FAILED, m_transportId);
        return;
    }
    if (m_sink == nullptr) {
        return;
    }
    // Bytes behind the message (the first frames after a 101, say), or the
    // empty answer of a response that announced no body.
    if (data.GetPackageLength() > 0 || (!m_isServer && m_responseHeader.GetContentLength() == 0)) {
        m_sink->OnReceive(data, m_transportId);
    }
}

void CHttpBase::OnDisconnect(int reason, ITransport* transport)
{
    CheckTransport(transport);
    ITransportSink* pSinkTmp = m_sink;
    Close_t(reason);
    RV_ASSERT_RETURN_VOID(pSinkTmp);
    pSinkTmp->OnDisconnect(reason, m_transportId);
}

// A second call finds no transport and returns RV_OK. Held data is not flushed: OnSend returns
// early from now on, and the destructor frees what is left.
int CHttpBase::Close_t(int reason)
{
    int rv = RV_OK;
    if (m_transport) {
        rv = m_transport->Disconnect(reason);
        m_transport = nullptr;
    }
    m_sink = nullptr;
    return rv;
}

int CHttpBase::SetOption_i(unsigned int code, void* value)
{
    switch (code) {
    case HTTP_OPT_NO_CONTENT_LENGTH:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        m_noContentLength = *static_cast<BYTE*>(value);
        return RV_OK;
    case HTTP_OPT_SEND_HEAD_ONCE:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        m_headOnce = *static_cast<BYTE*>(value);
        // Setting the option re-arms the head, whatever the value. With 1, the next send writes
        // head and body, later ones body bytes only, until the option is set again for the next
        // message.
        m_needSendHead = TRUE;
        return RV_OK;
    case TP_OPT_TRANSPORT_SND_BUF_LEN:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        // With a limit of 0 one refused package is still held, and a blocked sender is told to go
        // on only when nothing is held any more.
        m_maxPendingSize = *static_cast<DWORD*>(value);
        return RV_OK;
    default:
        return m_transport ? m_transport->SetOption(code, value) : RV_ERROR_NULL_POINTER;
    }
}

int CHttpBase::GetOption_i(unsigned int code, void* value)
{
    switch (code) {
    case HTTP_OPT_NO_CONTENT_LENGTH:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        *static_cast<BYTE*>(value) = m_noContentLength;
        return RV_OK;
    case HTTP_OPT_SEND_HEAD_ONCE:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        *static_cast<BYTE*>(value) = m_headOnce;
        return RV_OK;
    // Answered here rather than by the transport below, so callers see the HTTP layer's type.
    case TP_OPT_TRANSPORT_TYPE:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        *static_cast<DWORD*>(value) = kHttpTransportType;
        return RV_OK;
    case TP_OPT_TRANSPORT_SND_BUF_LEN:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        *static_cast<DWORD*>(value) = m_maxPendingSize;
        return RV_OK;
    default:
        return m_transport ? m_transport->GetOption(code, value) : RV_ERROR_NULL_POINTER;
    }
}

void CHttpBase::OnResponseFinished()
{
    m_responseFinished = TRUE;
}

void CHttpBase::CheckTransport(ITransport* inTrptId) const
{
    RV_ASSERT(m_transport.Get() == inTrptId);
}

void CHttpBase::FreePendingData()
{
    if (m_pendingData != nullptr) {
        m_pendingData->DestroyPackage();
        // Null means nothing is held, which SendData_i and OnSend test, so the pointer must not
        // outlast the package.
        m_pendingData = nullptr;
    }
}

int CHttpBase::SendWithHead_i(const std::string& head, CDataPackage& body)
{
    // The extra line break forms the empty line that ends an HTTP head.
    const std::string text = head + CHttpHeaderMgr::s_httpHeaderNewLine;
    CDataPackage message(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(text.size()));
    CDataPackage* bodyCopy = nullptr;
    if (body.GetPackageLength() > 0) {
        // Shares the caller's blocks; the caller's read position stays.
        bodyCopy = body.DuplicatePackage();
        RV_ASSERT_RETURN(bodyCopy, RV_ERROR_OUT_OF_MEMORY);
        message.Append(bodyCopy);
    }
    // Head and body go as one package, so they are taken, held or refused together. After a
    // refusal m_needSendHead stays set in SendMessage_i, and the next try carries the head again.
    const int rv = SendData_i(message);
    if (bodyCopy != nullptr) {
        // Needed on success and failure alike; if the message was held, SendData_i has made its
        // own duplicate by now.
        bodyCopy->DestroyPackage();
    }
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("it's impossible that sending first packet failed!");
    }
    return rv;
}
