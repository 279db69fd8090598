// Stands in for the library's file downloads (CHttpSimpleGet) in harnesses
// that drive objects which fetch whole files (a record index, media, side
// files): each download waits among the requests of fuzz_http.h and takes
// its answer from the input. The download's own callbacks take the
// answers: OnConnect a connection that failed (made again when the
// download must go on, as the library's does), OnReceive a piece of the
// file, written at once so that a reader of the growing file sees it,
// OnDisconnect the end of the answer. Answers name no length.
// The harness's thread only.
#include "http/http_simple_get.h"

#include "fuzz/fuzz_http.h"
#include "fuzz/fuzz_input.h"

namespace {

// A piece of the file, as CFuzzHttp::AnswerOldest names it.
constexpr int kPiece = 1;

}  // namespace

CHttpSimpleGet::~CHttpSimpleGet()
{
    Destroy();
}

int CHttpSimpleGet::Init(const std::string& strURL, const std::string& strSaveFile, IHttpSimpleGetSink* pSink,
                         BOOL bforce2Get, BOOL bAppend)
{
    if (m_url.Get() || m_bDestroy) {
        return RV_ERROR_INVALID_STATE;
    }
    CSmartPointer<CHttpUrl> url(new CHttpUrl());
    if (!url->Initialize(strURL)) {
        return RV_ERROR_INVALID_ARG;
    }
    if (RV_FAILED(m_store.OpenFile(strSaveFile, bAppend))) {
        return RV_ERROR_FAILURE;
    }
    m_url = url;
    m_strURL = strURL;
    m_pSink = pSink;
    m_bforce2Get = bforce2Get;
    m_firstAnswer = TRUE;
    return HttpConnect();
}

int CHttpSimpleGet::HttpConnect()
{
    CSmartPointer<CHttpSimpleGet> self(this);
    CFuzzHttp::Wait(this, m_strURL, [self](int result, const std::string& body) {
        if (!self->m_pSink) {
            return false;
        }
        if (result == RV_OK || result == kPiece) {
            CFuzzBytes piece(body);
            self->OnReceive(piece.Package(), nullptr);
            if (result == RV_OK) {
                self->OnDisconnect(RV_OK, nullptr);
            }
        } else if (result == RV_ERROR_FAILURE) {
            self->OnConnect(result, nullptr);
        } else {
            self->OnDisconnect(result, nullptr);
        }
        return true;
    });
    return RV_OK;
}

BOOL CHttpSimpleGet::IsDownloading() const
{
    return m_url.Get() != nullptr;
}

int CHttpSimpleGet::Destroy()
{
    m_bDestroy = TRUE;
    m_pSink = nullptr;
    if (m_url.Get()) {
        m_url = nullptr;
        m_store.Save();
        m_store.CloseFile();
    }
    CFuzzHttp::StopWaiting(this);
    return RV_OK;
}

DWORD CHttpSimpleGet::GetDownloadPercent() const
{
    return 0;
}

void CHttpSimpleGet::OnConnect(int inResult, IHttpClient*)
{
    if (!m_url.Get() || inResult == RV_OK) {
        return;
    }
    if (m_bforce2Get) {
        HttpConnect();
    } else {
        OnDisconnect(inResult, nullptr);
    }
}

void CHttpSimpleGet::OnReceive(CDataPackage& data, ITransport*)
{
    if (!m_url.Get()) {
        return;
    }
    CSmartPointer<CHttpSimpleGet> keep(this);
    if (m_firstAnswer) {
        m_firstAnswer = FALSE;
        Callback(TRUE, RV_OK);
        if (!m_url.Get()) {
            return;
        }
    }
    m_store.Add(data);
    m_dwRecved += data.GetPackageLength();
    const int rv = m_store.Save();
    if (RV_FAILED(rv)) {
        CFuzzHttp::StopWaiting(this);
        m_url = nullptr;
        m_store.CloseFile();
        Callback(FALSE, rv);
    }
}

void CHttpSimpleGet::OnDisconnect(int reason, ITransport*)
{
    if (!m_url.Get()) {
        return;
    }
    if (reason == RV_OK) {
        Complete();
        return;
    }
    m_url = nullptr;
    m_store.CloseFile();
    // Before any answer the failure is the connection's; after one, the file's.
    Callback(m_firstAnswer, m_firstAnswer ? reason : RV_ERROR_FAILURE);
}

void CHttpSimpleGet::Complete()
{
    m_url = nullptr;
    m_store.CloseFile();
    Callback(FALSE, RV_OK);
}

void CHttpSimpleGet::OnSend(ITransport*) {}

void CHttpSimpleGet::OnTimer(CTimerWrapper*) {}

void CHttpSimpleGet::Callback(BOOL bInit, int nResult)
{
    if (m_pSink) {
        TellSink(bInit, nResult);
    }
}
