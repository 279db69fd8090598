/*
 * Runs one file's fetch as a chain of tries: each try makes the folders and a request, and the
 * request's callbacks decide between an end and another try. One timer serves both the wait before
 * a retry and an end that must not be told from inside the current call; m_ending tells the two
 * apart. Callbacks are matched against m_request, so a request that was already let go changes
 * nothing.
 */
#include "playback/download/file_fetch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "http/http_log_text.h"

namespace {

// What a transfer that ended was told when its file refused the bytes.
bool IsWriteFault(int rv)
{
    return rv == RV_ERROR_PARSE_FAILED || rv == RV_ERROR_FILE_OPEN;
}

}  // namespace

CFileFetch::~CFileFetch()
{
    Stop();
}

void CFileFetch::Start(const std::string& name, FileKind kind, const std::string& url, const std::string& folder,
                       const std::string& saveName)
{
    Stop();
    m_busy = true;
    m_name = name;
    m_kind = kind;
    m_url = url;
    // SavePath joins by plain concatenation, so a missing slash is added here; an empty folder
    // stays empty.
    m_folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    m_saveName = saveName;
    m_pace.Reset();
    m_patience.Start();
    m_percent = 0;
    Try();
}

void CFileFetch::Stop()
{
    m_timer.Cancel();
    if (m_request.Get())
        EndTry();
    m_busy = false;
    m_ending = false;
}

int CFileFetch::Percent()
{
    if (!m_busy)
        return -1;
    // A new try may report less than an earlier one; the maximum keeps the figure from falling.
    if (m_request.Get())
        m_percent = std::max(m_percent, static_cast<int>(m_request->GetDownloadPercent()));
    return m_percent;
}

void CFileFetch::Try()
{
    if (!MakeFoldersOf(m_folder, m_saveName)) {
        RV_LOG_WARN_THIS("CFileFetch, can't make the folders of " << HttpTextForLog(m_saveName) << " in " << m_folder
                                                                  << ", errno=" << errno);
        EndSoon(FetchEnd::NOT_KEPT);
        return;
    }
    CSmartPointer<CHttpSimpleGet> request(new CHttpSimpleGet);
    const int rv = request->Init(m_url, SavePath(), this, FALSE, TRUE);
    if (RV_FAILED(rv)) {
        // The file cannot be opened, or the address is refused: both stay so.
        EndSoon(rv == RV_ERROR_FAILURE || rv == RV_ERROR_FILE_OPEN ? FetchEnd::NOT_KEPT : FetchEnd::NOT_HAD);
        return;
    }
    // Kept only once Init succeeded, so after a refused try Percent and Stop find no request to
    // ask or end.
    m_request = request;
    m_held = request->GetDownloadSize();
}

void CFileFetch::OnInit(int rv, CHttpSimpleGet* request)
{
    if (request != m_request.Get())
        return;
    if (RV_SUCCEEDED(rv)) {
        m_sink.OnFetchAnswered(*this);
        return;
    }
    // Read before EndTry, which destroys the request and drops the reference to it.
    Progressed(*request);
    EndTry();
    TryAgain(IsServerAnswerFault(rv));
}

void CFileFetch::OnEnd(int rv, CHttpSimpleGet* request)
{
    if (request != m_request.Get())
        return;
    // This second reference keeps the request alive past EndTry, because Progressed still reads it
    // afterwards.
    const CSmartPointer<CHttpSimpleGet> tried(m_request);
    const DWORD held = request->GetDownloadSize();
    EndTry();
    // An empty answer is not the file.
    const bool answered = RV_SUCCEEDED(rv) && held > 0;
    if (answered && !FileCouldBe(m_kind, SavePath())) {
        // A page a network answers in place of any file: nothing of it
        // stays, and it is no progress.
        RV_LOG_WARN_THIS("CFileFetch, the answer can't be " << HttpTextForLog(m_name) << ", bytes=" << held);
        std::remove(SavePath().c_str());
        TryAgain(true);
        return;
    }
    Progressed(*tried.Get());
    if (answered) {
        End(FetchEnd::WHOLE, held);
        return;
    }
    if (IsWriteFault(rv)) {
        End(FetchEnd::NOT_KEPT, 0);
        return;
    }
    TryAgain(true);
}

void CFileFetch::OnTimer(CTimerWrapper* /*timer*/)
{
    if (m_ending) {
        // Cleared before the sink is told, since a Start from inside that call uses the same flag
        // and timer.
        m_ending = false;
        End(m_endKind, 0);
        return;
    }
    Try();
}

void CFileFetch::EndTry()
{
    // The size is asked while the request is still intact; it decides whether CloseFile is told
    // the file is empty.
    const BOOL empty = m_request->GetDownloadSize() == 0;
    m_request->Destroy();
    m_request->CloseFile(empty);
    m_request = nullptr;
}

void CFileFetch::Progressed(const CHttpSimpleGet& request)
{
    // With 500 bytes held at the start of the try, a size of 500 is no progress and 501 is.
    if (request.GetDownloadSize() > m_held) {
        m_pace.Reset();
        // The wait counts from the try's last byte.
        m_patience = request.Patience();
    }
}

void CFileFetch::TryAgain(bool serverFailed)
{
    // The failure is counted before Spent is asked, so the current try is included.
    const CTimeValueWrapper wait = m_pace.Failed();
    RV_LOG_WARN_THIS("CFileFetch, " << HttpTextForLog(m_name) << (serverFailed ? " not given" : " not reached")
                                    << ", failed tries=" << m_pace.Failures());
    if ((serverFailed && m_pace.Spent()) || m_patience.Spent()) {
        End(FetchEnd::NOT_HAD, 0);
        return;
    }
    m_timer.Schedule(this, wait, 1);
}

void CFileFetch::EndSoon(FetchEnd::Kind kind)
{
    m_ending = true;
    m_endKind = kind;
    m_timer.Schedule(this, CTimeValueWrapper(0L), 1);
}

void CFileFetch::End(FetchEnd::Kind kind, DWORD bytes)
{
    // The names are copied out first: the sink may call Start, which overwrites the members, and
    // nothing here touches them after the call.
    const FetchEnd end{kind, m_name, SavePath(), bytes};
    m_busy = false;
    m_sink.OnFetchEnd(*this, end);
}
