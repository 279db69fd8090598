/*
 * Runs the server end of one connection: bytes that arrive go through the request parser, and what
 * it yields is handed to the owner's sink, which reads the request and answers through the same
 * object. An answer goes out at once with SendData, or is collected with PrepareResponse and sent
 * by Response. Both use the one response head, so status and fields must be set before the send.
 * The parser is reset only when the next bytes arrive after a finished response.
 */
#include "http/http_server.h"

#include <strings.h>

#include <cstdlib>
#include <new>

#include "base/log_wrapper.h"
#include "base/trim_string.h"
#include "http/http_atom_list.h"
#include "http/http_log_text.h"
#include "net/connection_types.h"

namespace {

// Upload names come from the client: only the last component stays, and a
// name that is only "." or ".." is no name.
std::string FileNameOnly(const std::string& name)
{
    // Both separators count, whatever system the client runs on: "C:\dir\a.txt" gives "a.txt", and
    // a name that ends in a separator gives an empty one.
    const size_t folder = name.find_last_of("/\\");
    std::string rest = folder == std::string::npos ? name : name.substr(folder + 1);
    if (rest == "." || rest == "..") {
        rest.clear();
    }
    return rest;
}

int UploadFailed(const std::string& why)
{
    RV_LOG_WARN(why);
    return RV_ERROR_FAILURE;
}

}  // namespace

CHttpServer::CHttpServer(ITransport* transport) : CHttpBase(this, TRUE), m_parserRequest(m_requestHeader, this)
{
    m_transport = transport;
    RV_ASSERT_RETURN_VOID(m_transport);
    // Asks the base directly, since this class's GetOption would answer with the very field being
    // filled. The copy still answers after the transport is detached.
    GetOption_i(TP_OPT_TRANSPORT_PEER_ADDR, &m_peerAddress);
    // Turns off the delay TCP puts on small segments, so a short response is not held back.
    int noDelay = 1;
    m_transport->SetOption(TP_OPT_TRANSPORT_TCP_NODELAY, &noDelay);
}

CHttpServer::~CHttpServer()
{
    Disconnect(0);
    if (m_pendingResponse != nullptr) {
        m_pendingResponse->DestroyPackage();
    }
}

int CHttpServer::OpenWithSink(ITransportSink* sink)
{
    // Set ahead of the check, so that a later call still swaps the sink.
    m_sink = sink;
    if (m_opened) {
        return RV_OK;
    }
    RV_ASSERT_RETURN(m_transport, RV_ERROR_NOT_INITIALIZED);
    m_opened = TRUE;
    // Defaults for an owner that sets no status. They are set on the first open only: a status
    // chosen before it is overwritten, one chosen before a sink swap is kept.
    SetResponseStatus(200, "OK");
    m_responseHeader.SetVerion(HTTP_VERSION_1_1);
    return m_transport->OpenWithSink(static_cast<CHttpBase*>(this));
}

int CHttpServer::SendData(CDataPackage& body)
{
    RV_ASSERT_RETURN(m_transport, RV_ERROR_NOT_INITIALIZED);
    return SendMessage_i(m_responseHeader, body);
}

int CHttpServer::SetOption(unsigned int code, void* value)
{
    RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
    // The code decides what value points to: a BYTE for the two switches, a DWORD for the length.
    // The caller must pass exactly that type, as nothing here can check it.
    switch (code) {
    case HTTP_OPT_NO_BODY:
        m_parserRequest.SetNoBody(*static_cast<BYTE*>(value));
        return RV_OK;
    case HTTP_OPT_MAX_CONTENT_LENGTH:
        m_requestHeader.SetMaxContentLength(*static_cast<DWORD*>(value));
        return RV_OK;
    case HTTP_OPT_PART_CALLBACK:
        m_parserRequest.SetPartCallback(*static_cast<BYTE*>(value));
        return RV_OK;
    default:
        return SetOption_i(code, value);
    }
}

int CHttpServer::GetOption(unsigned int code, void* value)
{
    RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
    switch (code) {
    case HTTP_OPT_NO_BODY:
        *static_cast<BYTE*>(value) = m_parserRequest.GetNoBody();
        return RV_OK;
    case HTTP_OPT_MAX_CONTENT_LENGTH:
        *static_cast<DWORD*>(value) = m_requestHeader.GetMaxContentLength();
        return RV_OK;
    // TRUE when either field is present, whatever it holds. A client can send these fields itself,
    // so this is a hint, not proof of a proxy.
    case HTTP_OPT_FORWARDED: {
        std::string field;
        *static_cast<BYTE*>(value) = RV_SUCCEEDED(GetRequestHeader("X-Real-IP", field)) ||
                                     RV_SUCCEEDED(GetRequestHeader("X-Forwarded-For", field));
        return RV_OK;
    }
    case TP_OPT_TRANSPORT_PEER_ADDR:
    case HTTP_OPT_SOCKET_PEER_ADDR:
        // The socket's peer: a forwarding field is the client's word only,
        // read apart with GetRequestHeader.
        *static_cast<CNetAddress*>(value) = m_peerAddress;
        return RV_OK;
    default:
        return GetOption_i(code, value);
    }
}

int CHttpServer::Disconnect(int reason)
{
    return Close_t(reason);
}

int CHttpServer::Close_t(int reason)
{
    return CHttpBase::Close_t(reason);
}

void CHttpServer::DetachTransport()
{
    // Gives up this object's reference without a Disconnect, so whoever goes on with the
    // connection needs its own reference before this call. SendData then answers
    // RV_ERROR_NOT_INITIALIZED.
    m_transport = nullptr;
}

int CHttpServer::SetOrAddResponseHeader(const std::string& name, const std::string& value, BOOL merge)
{
    const CHttpAtom atHead = CHttpAtomList::Instance()->ResolveAtom(name, TRUE);
    RV_ASSERT_RETURN(atHead.get(), RV_ERROR_NOT_FOUND);
    m_responseHeader.SetHeader(atHead, value, merge);
    return RV_OK;
}

int CHttpServer::SetResponseStatus(unsigned int code, const std::string& text)
{
    m_responseHeader.SetStatus(static_cast<int>(code));
    m_responseHeader.SetStatusText(text);
    return RV_OK;
}

int CHttpServer::GetRequestMethod(std::string& out)
{
    const CHttpAtom& method = m_requestHeader.GetMethod();
    // Assigning a null pointer to a string is undefined, hence the empty text, which the next line
    // turns into a failure.
    out = method.get() != nullptr ? method.get() : "";
    return out.empty() ? RV_ERROR_FAILURE : RV_OK;
}

int CHttpServer::GetRequestHeader(const std::string& name, std::string& value)
{
    const CHttpAtom atHead = CHttpAtomList::Instance()->ResolveAtom(name, TRUE);
    RV_ASSERT_RETURN(atHead.get(), RV_ERROR_NOT_FOUND);
    return m_requestHeader.GetHeader(atHead, value) ? RV_OK : RV_ERROR_FAILURE;
}

int CHttpServer::GetRequestPath(std::string& out)
{
    // The target as it stood in the request line, query included: "GET /a?x=1 HTTP/1.1" gives
    // "/a?x=1".
    out = m_requestHeader.GetRequestURI();
    return out.empty() ? RV_ERROR_FAILURE : RV_OK;
}

int CHttpServer::GetUploadFileInfo(CDataPackage& body, const std::string& fieldName, std::string& fileName,
                                   std::string& content)
{
    static const char kMultipart[] = "multipart/form-data";
    std::string type;
    // The result can be ignored: a missing field leaves type empty, and the length check refuses
    // it.
    GetRequestHeader("Content-Type", type);
    if (type.size() < sizeof(kMultipart) - 1 || strncasecmp(type.c_str(), kMultipart, sizeof(kMultipart) - 1) != 0) {
        return UploadFailed("invalid Content-Type:" + HttpTextForLog(type));
    }
    const size_t boundaryAt = type.find("boundary");
    // The 9 covers "boundary" and its equals sign. A field that ends right after the word would
    // put substr beyond the end, where it throws.
    if (boundaryAt == std::string::npos || boundaryAt + 9 > type.size()) {
        return UploadFailed("boundary param not found!");
    }
    const std::string boundary = type.substr(boundaryAt + 9);
    if (boundary.empty()) {
        return UploadFailed("boundary param not found!");
    }
    // A package can be a chain of pieces, and a boundary could straddle two of them, so the search
    // runs on one flat copy of the body.
    const std::string text = body.FlattenPackage();
    static const std::string kName = "name=\"";
    size_t pos = 0;
    for (;;) {
        const size_t name = text.find(kName, pos);
        if (name == std::string::npos) {
            return UploadFailed("'name=\"' not found!");
        }
        pos = name + kName.size();
        // Compared as a subtraction, which cannot wrap because pos never passes the end of the
        // text.
        if (text.size() - pos < fieldName.size()) {
            return UploadFailed("no enough data!");
        }
        // The closing quote must follow at once, or "file" would also match a part named "file2".
        // The name itself is compared without regard to case.
        if (pos + fieldName.size() < text.size() && text[pos + fieldName.size()] == '"' &&
            strncasecmp(text.c_str() + pos, fieldName.c_str(), fieldName.size()) == 0) {
            break;
        }
        // Not the wanted part: the search goes on behind the next boundary, skipping the rest of
        // this one.
        const size_t next = text.find(boundary, pos);
        if (next == std::string::npos) {
            return UploadFailed("beginning boundary string not found!");
        }
        pos = next + boundary.size();
    }
    static const std::string kFileName = "filename=\"";
    const size_t file = text.find(kFileName, pos);
    // A missing file name is no failure: fileName stays as the caller passed it and the bytes are
    // still returned.
    if (file == std::string::npos) {
        RV_LOG_WARN("'filename=\"' not found!");
    } else {
        const size_t start = file + kFileName.size();
        const size_t quote = text.find('"', start);
        if (quote == std::string::npos) {
            return UploadFailed(" '\"' not found!");
        }
        fileName = FileNameOnly(text.substr(start, quote - start));
        pos = quote + 1;
    }
    const size_t blank = text.find("\r\n\r\n", pos);
    if (blank == std::string::npos) {
        return UploadFailed("double 'cr-ln' not found!");
    }
    const size_t start = blank + 4;
    const size_t end = text.find(boundary, start);
    // The content is followed by CR LF and two dashes before the boundary, 4 characters that are
    // not part of it. With content from 100 and the boundary at 107, the length is 107 - 4 - 100 =
    // 3. The check keeps this unsigned subtraction from wrapping.
    if (end == std::string::npos || end < start + 4) {
        return UploadFailed("ending boundary string not found!");
    }
    content = text.substr(start, end - 4 - start);
    return RV_OK;
}

int CHttpServer::PrepareResponse(CDataPackage& body)
{
    if (body.GetPackageLength() == 0) {
        return RV_OK;
    }
    // The queue owns a copy, so the caller may free or reuse its package as soon as this returns.
    CDataPackage* copy = body.DuplicatePackage();
    RV_ASSERT_RETURN(copy, RV_ERROR_OUT_OF_MEMORY);
    if (m_pendingResponse == nullptr) {
        m_pendingResponse = copy;
    } else {
        m_pendingResponse->Append(copy);
    }
    return RV_OK;
}

int CHttpServer::Response()
{
    if (m_pendingResponse == nullptr) {
        // With nothing queued the response still goes out, as a head with an empty body.
        CDataPackage empty(0, nullptr, 0, 0);
        return SendData(empty);
    }
    const int rv = SendData(*m_pendingResponse);
    // Freed whether or not the send succeeded, so a failed response is not kept for another call
    // and the next one starts from an empty queue.
    m_pendingResponse->DestroyPackage();
    m_pendingResponse = nullptr;
    return rv;
}

int CHttpServer::ParserHttpProtocol_t(CDataPackage& data)
{
    // The reset waits for new bytes on the connection, so the parser keeps its state for as long
    // as the owner is still answering.
    if (m_responseFinished) {
        m_responseFinished = FALSE;
        m_parserRequest.Clear();
    }
    const int rv = m_parserRequest.Analyse(data);
    // Any other code goes back to the caller without a call to the sink.
    if (rv != RV_OK) {
        return rv;
    }
    // With the part callback on, the sink can be called for a piece before the request is whole.
    RV_ASSERT(m_parserRequest.IsFinished() || m_parserRequest.GetPartCallback());
    CDataPackage* body = nullptr;
    const int got = m_parserRequest.GetContent(body);
    CDataPackage empty(0, nullptr, 0, 0);
    if (m_sink != nullptr) {
        // The sink gets an empty package for a request without a body. The bytes are freed right
        // after the call, so a sink that needs them later must copy them.
        m_sink->OnReceive(body != nullptr ? *body : empty, this);
    } else {
        RV_ASSERT_FAILED("m_sink");
    }
    if (body != nullptr) {
        body->DestroyPackage();
    }
    return got;
}
