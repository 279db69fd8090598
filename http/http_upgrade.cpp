/*
 * Runs a WebSocket handshake on an HTTP client and then acts as a relay. Upgrade rewrites the
 * address and opens the client, OnConnect sends the handshake headers, and the first OnReceive
 * checks the answer and hands over the connection. m_upgraded marks the switch: while it is null,
 * a disconnect or a wrong answer is a failure; once set, received bytes go to the connection's own
 * sink.
 */
#include "http/http_upgrade.h"

#include <strings.h>

#include <new>

#include "base/log_wrapper.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"
#include "http/web_socket_key.h"

namespace {

bool SameText(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

CHttpUpgrade::~CHttpUpgrade()
{
    // The client was given this object as its sink, so it is disconnected before the object goes.
    if (m_client) {
        m_client->Disconnect(0);
        m_client = nullptr;
    }
}

int CHttpUpgrade::Upgrade(const std::string& url, IHttpUpgradeSink* sink)
{
    m_upgrade_sink = sink;
    std::string address;
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        address = "http://" + url;
    } else if (url.compare(0, scheme + 3, "ws://") == 0) {
        address = "http://" + url.substr(scheme + 3);
    } else {
        RV_LOG_WARN_THIS("WRONG url=" << AddressForLog(url));
        return RV_ERROR_FAILURE;
    }
    CSmartPointer<CHttpUrl> parsed(new (std::nothrow) CHttpUrl());
    if (!parsed || !parsed->Initialize(address)) {
        RV_LOG_WARN_THIS("WRONG url2=" << AddressForLog(url));
        return RV_ERROR_FAILURE;
    }
    // Kept for the whole handshake: OnConnect sends it and IsUpgradeAnswer derives the expected
    // accept value from it.
    m_key = WebSocketKey::NewKey();
    if (m_key.empty()) {
        return RV_ERROR_FAILURE;
    }
    CSmartPointer<IHttpClient> client;
    int rv = CHttpManager::Instance()->Client(client.ParaOut(), parsed.Get(), 0);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("can't create http client");
        return rv;
    }
    // The members are filled only when opening succeeded; otherwise the local client is
    // disconnected and the code returned.
    rv = client->AsyncOpen(this);
    if (RV_SUCCEEDED(rv)) {
        m_url = parsed;
        m_client = client;
    } else {
        client->Disconnect(0);
    }
    return rv;
}

void CHttpUpgrade::OnConnect(int result, IHttpClient* client)
{
    if (result != RV_OK) {
        Fail();
        return;
    }
    client->SetOrAddRequestHeader("Connection", "Upgrade");
    client->SetOrAddRequestHeader("Pragma", "no-cache");
    client->SetOrAddRequestHeader("Cache-Control", "no-cache");
    client->SetOrAddRequestHeader("Upgrade", "websocket");
    client->SetOrAddRequestHeader("Origin", m_url->GetAsciiSpecNoPath());
    client->SetOrAddRequestHeader("Sec-WebSocket-Version", "13");
    client->SetOrAddRequestHeader("Sec-WebSocket-Key", m_key);
    CDataPackage empty(0, nullptr, 0, 0);
    client->SendData(empty);
}

bool CHttpUpgrade::IsUpgradeAnswer()
{
    int status = 0;
    std::string upgrade;
    std::string connection;
    std::string accept;
    m_client->GetResponseStatus(status);
    m_client->GetResponseHeader("Upgrade", upgrade);
    m_client->GetResponseHeader("Connection", connection);
    m_client->GetResponseHeader("Sec-WebSocket-Accept", accept);
    // The two header words match in any case, but the accept value must match exactly, since it is
    // Base64 text, where case carries meaning. A missing header leaves its string empty and fails
    // the test.
    if (status == 101 && SameText(upgrade, "websocket") && SameText(connection, "Upgrade") &&
        accept == WebSocketKey::AcceptFor(m_key)) {
        return true;
    }
    RV_LOG_WARN_THIS("wrong status=" << status << ", strUpgrade=" << HttpTextForLog(upgrade)
                                     << ",strConnect=" << HttpTextForLog(connection));
    return false;
}

void CHttpUpgrade::OnReceive(CDataPackage& data, ITransport* /*transport*/)
{
    if (!m_upgraded) {
        if (!m_client || !IsUpgradeAnswer()) {
            Fail();
            return;
        }
        // Taken without detaching: the client still hands on the bytes behind the 101.
        // A direct client of an "http" address is a CHttpClient.
        ITransport* connection = nullptr;
        static_cast<CHttpClient*>(m_client.Get())->TransferTransport(connection, FALSE);
        m_upgraded = connection;
        // m_upgraded holds its own reference by now, so the one that came with the pointer is
        // given back.
        if (connection != nullptr) {
            connection->ReleaseReference();
        }
        // The sink is told before any bytes are passed on, so it can first set itself up as the
        // connection's receiver. m_upgraded is read again after this call, so the sink must not
        // delete this object inside it.
        if (m_upgrade_sink != nullptr) {
            m_upgrade_sink->OnUpgrade(m_upgraded ? RV_OK : RV_ERROR_FAILURE, m_upgraded.Get());
        }
    }
    // A 101 with nothing behind it ends here, as does a handover that gave no connection.
    if (data.GetPackageLength() == 0 || !m_upgraded) {
        return;
    }
    ITransportSink* next = m_upgraded->GetSink();
    if (next != nullptr) {
        next->OnReceive(data, m_upgraded.Get());
    }
}

void CHttpUpgrade::OnSend(ITransport* /*transport*/) {}

void CHttpUpgrade::OnDisconnect(int /*reason*/, ITransport* /*transport*/)
{
    // After the handover this object no longer reports a close.
    if (!m_upgraded) {
        Fail();
    }
}

void CHttpUpgrade::Fail()
{
    if (m_client) {
        m_client->Disconnect(0);
        m_client = nullptr;
    }
    if (m_upgrade_sink != nullptr) {
        m_upgrade_sink->OnUpgrade(RV_ERROR_FAILURE, nullptr);
    }
}
