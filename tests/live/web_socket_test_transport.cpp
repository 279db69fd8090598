/*
 * Runs a WebSocket client on top of a TCP transport. Make parses the URL and starts the connect,
 * OnConnectIndication sends the upgrade request, and OnReceive passes bytes to ReadHandshake until
 * m_open is set and to ReadFrames from then on. Refused upgrades, close frames and broken links
 * all end in Lost, which tears down through Disconnect and then tells the sink. A sink has to be
 * set with OpenWithSink before the upgrade is answered, or it misses OnSend.
 */
#include "tests/live/web_socket_test_transport.h"

#include "net/tp_mgr.h"

namespace {

const char kScheme[] = "ws://";
constexpr int kNormalClose = 1000;

}  // namespace

int CWebSocketTestTransport::Make(ITransport*& out, const std::string& url)
{
    // sizeof counts the closing null, so one is taken off to compare just the five characters.
    if (url.compare(0, sizeof(kScheme) - 1, kScheme) != 0)
        return RV_ERROR_INVALID_ARG;
    const std::string rest = url.substr(sizeof(kScheme) - 1);
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
    const size_t colon = authority.find(':');
    const unsigned short port =
        colon == std::string::npos ? 80 : static_cast<unsigned short>(std::stoi(authority.substr(colon + 1)));
    CSmartPointer<CWebSocketTestTransport> transport(
        new CWebSocketTestTransport(authority.substr(0, colon), path));
    const int result = transport->Start(port);
    if (result != RV_OK)
        return result;
    out = transport.Get();
    // The local smart pointer drops its own reference on return; this one keeps the object alive
    // for the caller.
    out->AddReference();
    return RV_OK;
}

CWebSocketTestTransport::CWebSocketTestTransport(std::string host, std::string path)
    : m_host(std::move(host)), m_path(std::move(path))
{
}

CWebSocketTestTransport::~CWebSocketTestTransport() = default;

int CWebSocketTestTransport::Start(unsigned short port)
{
    const int result = CTPMgr::Instance()->Connect(CT_TCP, m_connector.ParaOut(), TS_USER_THREAD);
    if (result != RV_OK)
        return result;
    // The outcome comes back through OnConnectIndication.
    m_connector->AsyncConnect(this, CNetAddress(m_host.c_str(), port), nullptr, std::string(), nullptr);
    return RV_OK;
}

int CWebSocketTestTransport::OpenWithSink(ITransportSink* sink)
{
    m_sink = sink;
    return RV_OK;
}

int CWebSocketTestTransport::SendData(CDataPackage& data)
{
    // Until the upgrade is answered a frame would land in the middle of the HTTP exchange, and
    // after Disconnect there is no link.
    if (!m_open)
        return RV_ERROR_PARTIAL_DATA;
    SendFrame(CWebSocketFrame::OPCODE_TEXT, &data);
    return RV_OK;
}

int CWebSocketTestTransport::SetOption(unsigned int /*code*/, void* /*arg*/)
{
    return RV_OK;
}

int CWebSocketTestTransport::GetOption(unsigned int /*code*/, void* /*arg*/)
{
    return RV_ERROR_INVALID_ARG;
}

int CWebSocketTestTransport::Disconnect(int /*reason*/)
{
    // Cleared first, so that nothing reported during the teardown reaches the sink.
    m_sink = nullptr;
    m_open = false;
    if (m_connector.Get())
        m_connector->CancelConnect();
    m_connector = nullptr;
    if (m_lower.Get())
        m_lower->Disconnect(0);
    m_lower = nullptr;
    return RV_OK;
}

void CWebSocketTestTransport::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId*)
{
    // A sink may drop its reference inside a callback; self keeps the object alive until this
    // method returns.
    CSmartPointer<CWebSocketTestTransport> self(this);
    m_connector = nullptr;
    if (result != RV_OK || !transport) {
        // A good result without a transport still counts as a failure and must not be reported as
        // RV_OK.
        Lost(result != RV_OK ? result : RV_ERROR_FAILURE);
        return;
    }
    m_lower = transport;
    m_lower->OpenWithSink(this);
    const std::string request = "GET " + m_path + " HTTP/1.1\r\nHost: " + m_host +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    CDataPackage package(static_cast<DWORD>(request.size()), request.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(request.size()));
    m_lower->SendData(package);
}

void CWebSocketTestTransport::OnReceive(CDataPackage& data, ITransport*)
{
    CSmartPointer<CWebSocketTestTransport> self(this);
    if (m_open)
        ReadFrames(data);
    else
        ReadHandshake(data);
}

void CWebSocketTestTransport::ReadHandshake(CDataPackage& data)
{
    // The answer may come in several pieces, so they are collected until the blank line that ends
    // the headers.
    m_head += data.FlattenPackage();
    const size_t end = m_head.find("\r\n\r\n");
    if (end == std::string::npos)
        return;
    if (m_head.compare(0, 12, "HTTP/1.1 101") != 0) {
        Lost(RV_ERROR_NETWORK_UNKNOWN_STATUS);
        return;
    }
    // Set before OnSend, so that the sink can already send from inside that callback.
    m_open = true;
    const std::string rest = m_head.substr(end + 4);
    if (m_sink)
        m_sink->OnSend(this);
    // The server's first frames can arrive together with the 101 answer. m_open is checked again
    // because the sink may have disconnected in OnSend.
    if (!rest.empty() && m_open) {
        CDataPackage package(static_cast<DWORD>(rest.size()), rest.data(), CDataPackage::DONT_DELETE,
                             static_cast<DWORD>(rest.size()));
        ReadFrames(package);
    }
}

void CWebSocketTestTransport::ReadFrames(CDataPackage& data)
{
    // Decode takes the new bytes and Continue goes on with what is left of them. The m_open check
    // ends the loop when the sink disconnects from its OnReceive.
    for (int result = m_decoder.Decode(data); result == RV_OK && m_open; result = m_decoder.Continue()) {
        CDataPackage* payload = m_decoder.GetPayload();
        const std::string bytes = payload ? payload->FlattenPackage() : std::string();
        switch (m_decoder.GetType()) {
        case CWebSocketFrame::OPCODE_PING:
            SendFrame(CWebSocketFrame::OPCODE_PONG, payload);
            break;
        case CWebSocketFrame::OPCODE_CLOSE:
            // The answer has to go out before Lost, which lets go of m_lower.
            SendFrame(CWebSocketFrame::OPCODE_CLOSE, payload);
            Lost(kNormalClose);
            return;
        case CWebSocketFrame::OPCODE_TEXT:
        case CWebSocketFrame::OPCODE_BINARY:
        case CWebSocketFrame::OPCODE_CONTINUATION:
            // "Hel" without the final flag and then "lo" with it reach the sink as one "Hello". A
            // ping between them leaves m_message untouched.
            m_message += bytes;
            if (m_decoder.IsFin() && m_sink) {
                std::string message;
                // Empties m_message before the callback, so the next message starts from nothing.
                message.swap(m_message);
                CDataPackage package(static_cast<DWORD>(message.size()), message.data(),
                                     CDataPackage::DONT_DELETE, static_cast<DWORD>(message.size()));
                m_sink->OnReceive(package, this);
            }
            break;
        default:
            break;
        }
    }
}

void CWebSocketTestTransport::SendFrame(unsigned char opcode, CDataPackage* payload)
{
    if (!m_lower.Get())
        return;
    CWebSocketFrame frame(opcode, 1, payload, 1);
    CDataPackage* wire = nullptr;
    if (frame.Encode(wire) != RV_OK || !wire)
        return;
    m_lower->SendData(*wire);
    wire->DestroyPackage();
}

void CWebSocketTestTransport::OnSend(ITransport*) {}

void CWebSocketTestTransport::OnDisconnect(int reason, ITransport*)
{
    CSmartPointer<CWebSocketTestTransport> self(this);
    // The link is already gone; clearing it keeps Disconnect from closing it again.
    m_lower = nullptr;
    Lost(reason);
}

void CWebSocketTestTransport::Lost(int reason)
{
    // Disconnect clears m_sink, so it is saved here. The sink is told last and sees a closed
    // transport, and a second Lost finds no sink to tell.
    ITransportSink* sink = m_sink;
    Disconnect(0);
    if (sink)
        sink->OnDisconnect(reason, this);
}
