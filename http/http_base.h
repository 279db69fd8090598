// The half of an HTTP connection that the client and the server side share.
// It is the sink of the one real transport under the connection: it hands
// received data to the owner's parse step and passes on what is left,
// sends the owner's data and holds what the transport refuses (up to a
// limit, beyond which the owner's user is refused and told OnSend later),
// and reports disconnections. Lives on the thread that owns the
// connection, nothing locked; the last release deletes it from that
// thread's next timer pass, so a sink may drop it inside a callback.
#pragma once

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "base/types.h"
#include "http/http_request_header_mgr.h"
#include "http/http_response_header_mgr.h"
#include "net/transport/transport.h"

// Option codes of the HTTP layer, for SetOption/GetOption of its connections.
enum : unsigned int {
    HTTP_OPT_NO_CONTENT_LENGTH = 311,  // BYTE: a head written by a send gets no Content-Length
    HTTP_OPT_NO_BODY = 312,            // BYTE: every received message ends with its head
    HTTP_OPT_SEND_HEAD_ONCE = 313,     // BYTE: only the next send carries a head
    HTTP_OPT_MAX_CONTENT_LENGTH = 314, // DWORD: largest request body the server accepts
    HTTP_OPT_PART_CALLBACK = 315,      // BYTE, set only: body handed out as it arrives
    HTTP_OPT_KEEP_ALIVE = 316,         // BYTE, get only: the response did not say "close"
    HTTP_OPT_FORWARDED = 317,          // BYTE, get only: the request came through a proxy
    HTTP_OPT_BODY_RECEIVED = 318,      // DWORD, get only: body bytes of the answer read so far
};

class CHttpBase : public ITransportSink, public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>
{
public:
    // What TP_OPT_TRANSPORT_TYPE answers for every HTTP connection.
    static constexpr DWORD kHttpTransportType = 4;
    // Held data at which sends are refused.
    static constexpr DWORD kDefaultMaxPendingSize = 1024 * 1024;

    // transportId: the owner's own transport interface, handed to the sink
    // as the transport of every callback; not owned.
    CHttpBase(ITransport* transportId, BOOL isServer);
    ~CHttpBase() override;
    CHttpBase(const CHttpBase&) = delete;
    CHttpBase& operator=(const CHttpBase&) = delete;

    // Content-Length of header becomes the body's length (0 for none).
    int SetContentLength_i(CHttpHeaderMgr& header, CDataPackage* body);
    // 0 when the transport took data or it is held behind earlier data;
    // 10013 while the user must wait for OnSend; 10002 without transport;
    // the transport's code when it cannot carry data at all.
    int SendData_i(CDataPackage& data);
    // One message: header's head and body (duplicated: the caller's read
    // position stays), or body bytes only once a head went out under
    // option 313. 10002 without transport.
    template <class HeaderType>
    int SendMessage_i(HeaderType& header, CDataPackage& body)
    {
        if (!m_needSendHead) {
            RV_ASSERT_RETURN(body.GetPackageLength() > 0, RV_ERROR_INVALID_ARG);
            return SendData_i(body);
        }
        if (!m_noContentLength && RV_FAILED(SetContentLength_i(header, &body))) {
            return RV_ERROR_FAILURE;
        }
        const int rv = SendWithHead_i(header.Flatten(), body);
        if (RV_SUCCEEDED(rv) && m_headOnce) {
            m_needSendHead = FALSE;
        }
        return rv;
    }

    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

    // Disconnects and forgets the transport, forgets the sink; the
    // transport's result, 0 when there was none.
    virtual int Close_t(int reason);
    int SetOption_i(unsigned int code, void* value);
    int GetOption_i(unsigned int code, void* value);

    // The parser finished one message; the owner's next parse step starts
    // a fresh one.
    virtual void OnResponseFinished();

protected:
    // Consumes what it parses from data: 0 (the rest goes to the sink),
    // 10013 (more needed, nothing passed on) or a failure.
    virtual int ParserHttpProtocol_t(CDataPackage& data) = 0;

    BOOL m_isServer;
    CHttpRequestHeaderMgr m_requestHeader;
    CHttpResponseHeaderMgr m_responseHeader;
    ITransport* m_transportId;
    ITransportSink* m_sink = nullptr;
    CSmartPointer<ITransport> m_transport;
    BOOL m_needSendHead = TRUE;
    // Owned chain of duplicates, waiting for OnSend.
    CDataPackage* m_pendingData = nullptr;
    DWORD m_maxPendingSize = kDefaultMaxPendingSize;
    BOOL m_noContentLength = FALSE;
    BOOL m_headOnce = FALSE;
    BOOL m_responseFinished = FALSE;
    BOOL m_sendBlocked = FALSE;

private:
    int SendWithHead_i(const std::string& head, CDataPackage& body);
    // Logged, and handled as for m_transport all the same.
    void CheckTransport(ITransport* inTrptId) const;
    void FreePendingData();
};
