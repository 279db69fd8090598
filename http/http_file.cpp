/*
 * Plays a local file to a sink as a download. Initialize has to open the file before AsyncOpen,
 * which runs OnTimer directly or through the timer; OnTimer measures the file, reads it and makes
 * the callbacks. A sink may call Disconnect from inside a callback, which closes m_fileGet and
 * clears m_sink, so OnTimer looks at m_sink again before it goes on.
 */
#include "http/http_file.h"

#include "base/log_wrapper.h"

CHttpFile::~CHttpFile()
{
    Disconnect(0);
}

BOOL CHttpFile::Initialize(CHttpUrl* url)
{
    RV_ASSERT_RETURN(url, FALSE);
    RV_ASSERT_RETURN(url->GetScheme() == CHttpUrl::s_schemeFile, FALSE);
    return Initialize(url->GetPath());
}

BOOL CHttpFile::Initialize(const std::string& fileName)
{
    RV_ASSERT_RETURN(!m_fileGet, FALSE);
    if (fileName.empty()) {
        return FALSE;
    }
    m_fileName = fileName;
    m_fileGet = std::fopen(fileName.c_str(), "rb");
    if (m_fileGet == nullptr) {
        RV_LOG_ERROR_THIS("fileName=" << fileName);
        return FALSE;
    }
    // OnTimer reads in large pieces into its own buffer, so stdio needs none.
    std::setbuf(m_fileGet, nullptr);
    return TRUE;
}

int CHttpFile::AsyncOpen(IHttpClientSink* sink)
{
    RV_ASSERT_RETURN(m_fileGet, RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT_RETURN(sink, RV_ERROR_INVALID_ARG);
    RV_ASSERT(!m_sink);
    m_sink = sink;
    // Here the callbacks run inside AsyncOpen, so the sink may see OnDisconnect before the caller
    // sees RV_OK.
    if (m_deliverAtOnce) {
        OnTimer(&m_timer);
        return RV_OK;
    }
    return m_timer.Schedule(this, CTimeValueWrapper::s_zero, 1);
}

int CHttpFile::Disconnect(int /*reason*/)
{
    if (m_fileGet != nullptr) {
        std::fclose(m_fileGet);
        m_fileGet = nullptr;
    }
    m_sink = nullptr;
    // A delivery still waiting must not run on the closed file.
    m_timer.Cancel();
    return RV_OK;
}

// The argument is read as one BYTE, and the option counts only if set before AsyncOpen.
int CHttpFile::SetOption(unsigned int option, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    if (option == HTTP_OPT_DELIVER_AT_ONCE) {
        m_deliverAtOnce = *static_cast<BYTE*>(arg) != 0;
        return RV_OK;
    }
    RV_LOG_WARN_THIS("unknow command=" << option << " arg=" << arg);
    return RV_ERROR_INVALID_ARG;
}

void CHttpFile::OnTimer(CTimerWrapper* /*timer*/)
{
    RV_ASSERT_RETURN_VOID(m_sink);
    long size = 0;
    // Seeking to the end makes ftell give the length, or a negative value on failure. A file of
    // exactly 1048576 bytes passes; one byte more is refused.
    if (std::fseek(m_fileGet, 0, SEEK_END) != 0 || (size = std::ftell(m_fileGet)) < 0 || size > kMaxFileSize) {
        RV_LOG_ERROR_THIS("the file size must be less than 1M. len=" << (size < 0 ? 0 : size));
        m_sink->OnConnect(RV_ERROR_NOT_AVAILABLE, this);
        return;
    }
    m_sink->OnConnect(RV_OK, this);
    if (m_sink == nullptr) {
        return;
    }
    // Goes back from the end, where measuring left the position, and clears the error mark, so
    // ferror below speaks of these reads alone.
    std::rewind(m_fileGet);
    std::string content;
    content.reserve(static_cast<size_t>(size));
    char piece[kReadPiece];
    size_t read = 0;
    // A short piece ends the loop: 20000 bytes come as 8192, 8192 and 3616. A file of exactly 8192
    // takes a second read that returns 0, and an empty one gives an empty package.
    do {
        read = std::fread(piece, 1, sizeof(piece), m_fileGet);
        content.append(piece, read);
    } while (read == sizeof(piece));
    // An error also shows as a short read; this check keeps a partial file from being delivered as
    // whole.
    if (std::ferror(m_fileGet)) {
        m_sink->OnDisconnect(RV_ERROR_FAILURE, this);
        return;
    }
    const DWORD length = static_cast<DWORD>(content.size());
    // DONT_DELETE leaves the bytes to content, which lives until this method returns.
    CDataPackage data(length, content.data(), CDataPackage::DONT_DELETE, length);
    m_sink->OnReceive(data, this);
    if (m_sink != nullptr) {
        m_sink->OnDisconnect(RV_OK, this);
    }
}

namespace {

// The shared answer of the operations below, which leave their output arguments untouched.
int Refuse(const char* operation)
{
    RV_ASSERT_FAILED("!\"CHttpFile::" << operation << "\"");
    return RV_ERROR_NOT_IMPLEMENTED;
}

}  // namespace

int CHttpFile::OpenWithSink(ITransportSink* /*sink*/)
{
    return Refuse("OpenWithSink");
}

int CHttpFile::SendData(CDataPackage& /*data*/)
{
    return Refuse("SendData");
}

int CHttpFile::GetOption(unsigned int /*option*/, void* /*arg*/)
{
    return Refuse("GetOption");
}

int CHttpFile::GetUrl(CHttpUrl*& /*out*/)
{
    return Refuse("GetUrl");
}

int CHttpFile::SetOrAddRequestHeader(const std::string& /*name*/, const std::string& /*value*/)
{
    return Refuse("SetOrAddRequestHeader");
}

int CHttpFile::SetRequestMethod(const std::string& /*name*/)
{
    return Refuse("SetRequestMethod");
}

int CHttpFile::SetPath(const std::string& /*path*/)
{
    return Refuse("SetPath");
}

int CHttpFile::GetRequestMethod(std::string& /*out*/)
{
    return Refuse("GetRequestMethod");
}

int CHttpFile::GetResponseStatus(int& /*out*/)
{
    return Refuse("GetResponseStatus");
}

int CHttpFile::GetResponseHeader(const std::string& /*name*/, std::string& /*out*/)
{
    return Refuse("GetResponseHeader");
}
