#include "http/http_simple_get.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/http_base.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"

namespace {

const int kStatusOk = 200;
const int kStatusPartial = 206;
const int kStatusRangeNotSatisfiable = 416;

// The size of the file, 0 when there is none.
DWORD FileSize(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size < 0 || st.st_size > 0xFFFFFFFELL) {
        return 0;
    }
    return static_cast<DWORD>(st.st_size);
}

}  // namespace

CHttpSimpleGet::CHttpSimpleGet()
{
    m_buffer.reserve(2 * kWriteBlock);
}

CHttpSimpleGet::~CHttpSimpleGet()
{
    m_pSink = nullptr;
    m_reconnectTimer.Cancel();
    m_stallTimer.Cancel();
    Destroy();
}

int CHttpSimpleGet::Init(const std::string& strURL, const std::string& strSaveFile, IHttpSimpleGetSink* pSink,
                         BOOL bforce2Get, BOOL bAppend)
{
    RV_ASSERT_RETURN(!m_url.Get(), RV_ERROR_INVALID_STATE);
    RV_ASSERT_RETURN(strURL.length() > 0, RV_ERROR_INVALID_ARG);
    if (m_bDestroy) {
        return RV_ERROR_INVALID_STATE;
    }
    RV_LOG_INFO_THIS("strSaveFile=" << strSaveFile << ", strURL=" << AddressForLog(strURL) << ",bforce2Get=" << bforce2Get);

    CSmartPointer<CHttpUrl> url;
    if (RV_FAILED(CHttpManager::Instance()->Url(url.ParaOut(), strURL))) {
        RV_LOG_WARN_THIS("wrong url, strURL=" << AddressForLog(strURL));
        return RV_ERROR_INVALID_ARG;
    }
    FILE* file = fopen(strSaveFile.c_str(), bAppend ? "ab" : "wb");
    if (!file) {
        RV_LOG_WARN_THIS("can't open, strSaveFile=" << strSaveFile << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    fclose(file);

    m_bforce2Get = bforce2Get != 0;
    m_strURL = strURL;
    m_url = url;
    m_strSaveFile = strSaveFile;
    m_pSink = pSink;
    m_dwLength = kUnknown;
    m_dwRecved = FileSize(strSaveFile);
    m_bAnswered = false;
    m_bSupportContinue = true;
    m_buffer.clear();

    const int rv = HttpConnect();
    if (RV_FAILED(rv)) {
        m_url = nullptr;
        DropClient();
        RV_LOG_WARN_THIS("can't open, strURL=" << AddressForLog(strURL));
    }
    return rv;
}

int CHttpSimpleGet::Destroy()
{
    if (m_bDestroy) {
        return RV_OK;
    }
    m_bDestroy = true;
    m_pSink = nullptr;
    m_reconnectTimer.Cancel();
    m_stallTimer.Cancel();
    if (m_httpclient.Get() || m_url.Get()) {
        m_url = nullptr;
        SaveData();
        DropClient();
    }
    return RV_OK;
}

int CHttpSimpleGet::HttpConnect()
{
    if (m_bDestroy) {
        return RV_ERROR_INVALID_STATE;
    }
    DropClient();
    if (!m_url.Get() && RV_FAILED(CHttpManager::Instance()->Url(m_url.ParaOut(), m_strURL))) {
        return RV_ERROR_FAILURE;
    }
    int rv = CHttpManager::Instance()->Client(m_httpclient.ParaOut(), m_url.Get(), 0);
    if (RV_SUCCEEDED(rv)) {
        rv = m_httpclient->AsyncOpen(this);
    }
    return rv;
}

void CHttpSimpleGet::DropClient()
{
    if (m_httpclient.Get()) {
        m_httpclient->Disconnect(RV_OK);
        m_httpclient = nullptr;
    }
}

void CHttpSimpleGet::OnConnect(int result, IHttpClient* client)
{
    if (client != m_httpclient.Get()) {
        return;
    }
    if (RV_FAILED(result)) {
        RV_LOG_WARN_THIS("can't create connection, inResult=" << result);
        m_httpclient = nullptr;
        if (m_bforce2Get) {
            m_reconnectTimer.Schedule(this, CTimeValueWrapper(kReconnectSeconds), 1);
        } else {
            Callback(!m_bAnswered, m_bAnswered ? RV_ERROR_FAILURE : result);
        }
        return;
    }
    BYTE on = 1;
    client->SetOption(HTTP_OPT_NO_CONTENT_LENGTH, &on);
    client->SetOption(HTTP_OPT_PART_CALLBACK, &on);
    client->SetOrAddRequestHeader("RANGE", m_dwRecved == 0 ? std::string() : "bytes=" + std::to_string(m_dwRecved) + "-");
    CDataPackage empty(0);
    client->SendData(empty);
    m_bFirstPiece = true;
    m_buffer.clear();
    m_dwLastRecvTick = get_tick_count();
    m_stallTimer.Schedule(this, CTimeValueWrapper(kStallCheckSeconds), 0);
}

bool CHttpSimpleGet::OnFirstAnswer()
{
    int status = 0;
    m_httpclient->GetResponseStatus(status);
    if (status == kStatusRangeNotSatisfiable) {
        RV_LOG_INFO_THIS("get 416, try get it from begin");
        Restart();
        DropClient();
        m_reconnectTimer.Schedule(this, CTimeValueWrapper(kReconnectSeconds), 1);
        return false;
    }
    if (status != kStatusOk && status != kStatusPartial) {
        RV_LOG_WARN_THIS("get wrong status, nStatus=" << status);
        m_stallTimer.Cancel();
        DropClient();
        Callback(!m_bAnswered, RV_ERROR_FAILURE);
        return false;
    }
    // A 200 is the whole resource, whatever was asked for.
    if (status == kStatusOk && m_dwRecved != 0) {
        Restart();
    }
    std::string length;
    m_httpclient->GetResponseHeader("Content-Length", length);
    m_dwLength = length.empty() ? kUnknown : m_dwRecved + static_cast<DWORD>(strtoul(length.c_str(), nullptr, 10));
    std::string ranges;
    m_httpclient->GetResponseHeader("Accept-Ranges", ranges);
    m_bSupportContinue = status == kStatusPartial || ranges == "bytes";
    RV_LOG_INFO_THIS("content length=" << m_dwLength << ", m_bSupportContinue=" << m_bSupportContinue);
    if (!m_bAnswered) {
        m_bAnswered = true;
        CSmartPointer<CHttpSimpleGet> self(this);
        Callback(true, RV_OK);
        return !m_bDestroy && m_httpclient.Get();
    }
    return true;
}

void CHttpSimpleGet::OnReceive(CDataPackage& data, ITransport* transport)
{
    if (transport != m_httpclient.Get()) {
        return;
    }
    m_dwLastRecvTick = get_tick_count();
    if (m_bFirstPiece) {
        m_bFirstPiece = false;
        if (!OnFirstAnswer()) {
            return;
        }
    }
    const std::string piece = data.FlattenPackage();
    m_buffer += piece;
    m_dwRecved += static_cast<DWORD>(piece.size());
    const bool complete = m_dwLength != kUnknown && m_dwRecved >= m_dwLength;
    if (m_buffer.size() < kWriteBlock && !complete) {
        return;
    }
    const int rv = SaveData();
    if (RV_FAILED(rv)) {
        m_stallTimer.Cancel();
        DropClient();
        Callback(false, rv);
        return;
    }
    if (complete) {
        Complete();
    }
}

void CHttpSimpleGet::OnSend(ITransport* /*transport*/)
{
    RV_ASSERT_FAILED("FALSE");
}

void CHttpSimpleGet::OnDisconnect(int reason, ITransport* transport)
{
    if (transport != m_httpclient.Get()) {
        return;
    }
    RV_LOG_INFO_THIS("inReason=" << reason << ", m_dwRecved=" << m_dwRecved << ", m_dwLength=" << m_dwLength
                                 << ",m_strURL=" << AddressForLog(m_strURL));
    m_httpclient = nullptr;
    m_stallTimer.Cancel();
    SaveData();
    // A body without a length ends with its connection.
    if (m_bAnswered && !m_bFirstPiece && m_dwLength == kUnknown && reason == RV_OK) {
        Complete();
        return;
    }
    // A response the client refused (too many redirects, say) is not worth
    // another connection.
    if (!m_bAnswered && (!m_bforce2Get || reason == RV_ERROR_PARSE_FAILED)) {
        Callback(true, reason == RV_OK ? RV_ERROR_FAILURE : reason);
        return;
    }
    if (m_bAnswered && !m_bSupportContinue) {
        Restart();
    }
    m_reconnectTimer.Schedule(this, CTimeValueWrapper(kReconnectSeconds), 1);
}

void CHttpSimpleGet::OnTimer(CTimerWrapper* timer)
{
    if (timer == &m_reconnectTimer) {
        if (RV_FAILED(HttpConnect()) && !m_bforce2Get) {
            Callback(!m_bAnswered, RV_ERROR_FAILURE);
        }
        return;
    }
    if (m_httpclient.Get() && get_tick_count() - m_dwLastRecvTick >= kStallMs) {
        RV_LOG_INFO_THIS("too long don't get data, some wrong, re-connect");
        CSmartPointer<IHttpClient> client = m_httpclient;
        m_httpclient->Disconnect(RV_OK);
        OnDisconnect(RV_ERROR_TIMEOUT, client.Get());
    }
}

int CHttpSimpleGet::SaveData()
{
    if (m_buffer.empty() || m_strSaveFile.empty()) {
        return RV_OK;
    }
    FILE* file = fopen(m_strSaveFile.c_str(), "ab");
    if (!file) {
        RV_LOG_WARN_THIS("can't open the file:" << m_strSaveFile << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    const size_t written = fwrite(m_buffer.data(), 1, m_buffer.size(), file);
    const bool whole = written == m_buffer.size();
    fclose(file);
    m_buffer.clear();
    // 10018: the file holds fewer bytes than were received.
    return whole ? RV_OK : RV_ERROR_PARSE_FAILED;
}

void CHttpSimpleGet::Restart()
{
    m_dwLength = kUnknown;
    m_dwRecved = 0;
    m_buffer.clear();
    if (truncate(m_strSaveFile.c_str(), 0) != 0) {
        RV_LOG_WARN_THIS("can't empty " << m_strSaveFile << ", errno=" << errno);
    }
}

void CHttpSimpleGet::Complete()
{
    RV_LOG_INFO_THIS("recv complemented, m_dwRecved=" << m_dwRecved);
    m_stallTimer.Cancel();
    DropClient();
    Callback(false, RV_OK);
}

void CHttpSimpleGet::Callback(bool bInit, int nResult)
{
    RV_LOG_INFO_THIS("m_pSink=" << m_pSink << ",bInit=" << bInit << ",nResult=" << nResult);
    if (!m_pSink || m_bDestroy) {
        return;
    }
    m_url = nullptr;
    // The sink may drop its reference inside the call.
    CSmartPointer<CHttpSimpleGet> self(this);
    if (bInit) {
        m_pSink->OnInit(nResult, this);
    } else {
        m_pSink->OnEnd(nResult, this);
    }
}
