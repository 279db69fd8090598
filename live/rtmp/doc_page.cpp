/*
 * Takes a page from download to cache file to memory with one HTTP request and one timer. Fetch
 * arms the timer, OnTimer sends the request, and OnRequestEnd writes the body to the file or arms
 * a retry. Once the page is in its file, the same timer serves to release the memory copy, so
 * m_nStatus decides what a tick means. ReadData has to succeed before GetData is of use.
 */
#include "live/rtmp/doc_page.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "base/log_wrapper.h"
#include "base/no_follow_file.h"
#include "base/safe_path.h"

namespace {

// Also the pause before each retry.
const CTimeValueWrapper kFetchDelay(1L, 0);
// A downloaded page's memory copy read back from its file is released
// after this unless handed out.
const CTimeValueWrapper kReleaseDelay(30L, 0);
// Retries of one page before it fails.
constexpr int kMaxFetchRetries = 3;

// Closes the file on every way out.
struct FileCloser
{
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

CDocPage::CDocPage(std::string url, std::string name, std::string folder)
    : m_strName(std::move(name)), m_strFullName(std::move(folder) + m_strName), m_strUrl(std::move(url))
{
}

CDocPage::~CDocPage()
{
    // The request is reference-counted and may outlive the page, so it must lose its sink as the
    // timer is cancelled; otherwise either could call a deleted object.
    m_timer.Cancel();
    if (m_pRequest)
        m_pRequest->SetSink(nullptr);
}

int CDocPage::Fetch(BOOL bRefetch)
{
    // A fresh request: a completion of the old one must not reach the page.
    if (m_pRequest)
        m_pRequest->SetSink(nullptr);
    m_pRequest = CreateHttpRequest();
    if (bRefetch) {
        // Removes the old file and memory copy; the failed status it sets is replaced by kFetching
        // below.
        OnFailed();
    } else if (IsInFile()) {
        // The timer is left alone here, since it may still have to release the memory copy.
        return RV_OK;
    } else {
        m_timer.Cancel();
    }
    m_nStatus = kFetching;
    m_nFetchRetryCount = 0;
    if (RV_FAILED(m_timer.Schedule(this, kFetchDelay, 1)) && !m_timer.IsScheduled()) {
        RV_LOG_ERROR_THIS("schedule timer failed " << m_strName);
        m_nStatus = kFailed;
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

void CDocPage::OnTimer(CTimerWrapper* /*timer*/)
{
    if (m_nStatus == kFetching)
        m_pRequest->Get(m_strUrl, this, 0, 0, FALSE);
    else if (m_nStatus == kLoaded && !m_bDataTaken)
        WriteData();
}

void CDocPage::OnRequestEnd(int result, IHttpRequest* request, CDataPackage& data)
{
    // Ignores an answer from a request that Fetch has replaced, and one for a page already in its
    // file.
    if (request != m_pRequest.Get() || IsInFile())
        return;
    if (result == RV_OK) {
        m_strBuf = data.FlattenPackage();
        // A failed write is final: unlike a failed download it is not retried.
        if (RV_FAILED(Write2File())) {
            OnFailed();
            return;
        }
        m_nStatus = kInFile;
        m_nFetchRetryCount = 0;
        m_timer.Cancel();
        m_timer.Schedule(this, kReleaseDelay, 1);
        m_bDataTaken = false;
        return;
    }
    RV_LOG_ERROR_THIS("fetch page failed " << m_strUrl);
    // The first request and three retries make four: failures one to three raise the count to 3,
    // and the fourth ends here.
    if (m_nFetchRetryCount >= kMaxFetchRetries) {
        m_nStatus = kFailed;
        m_nFetchRetryCount = 0;
        return;
    }
    if (!m_timer.IsScheduled()) {
        m_timer.Schedule(this, kFetchDelay, 1);
        ++m_nFetchRetryCount;
    }
}

bool CDocPage::HasSafeName() const
{
    // The name is made of the session's ids: it must stay inside the folder.
    return IsSafeRelativePath(m_strName);
}

int CDocPage::Write2File()
{
    if (!HasSafeName()) {
        RV_LOG_ERROR_THIS("unsafe page name refused: " << m_strName);
        return RV_ERROR_FAILURE;
    }
    FilePtr file(FopenNoFollow(m_strFullName.c_str(), "wb"));
    if (!file) {
        RV_LOG_ERROR_THIS("no such file or directory " << m_strFullName);
        return RV_ERROR_FAILURE;
    }
    if (fwrite(m_strBuf.data(), 1, m_strBuf.size(), file.get()) != m_strBuf.size())
        RV_ASSERT_FAILED("len == m_strBuf.length()");
    return RV_OK;
}

int CDocPage::ReadFromFile()
{
    if (!IsInFile()) {
        RV_ASSERT_FAILED("IsInFile()");
        return RV_ERROR_FAILURE;
    }
    FilePtr file(FopenNoFollow(m_strFullName.c_str(), "rb"));
    if (!file) {
        RV_LOG_ERROR_THIS("no such file or directory " << m_strFullName);
        return RV_ERROR_FAILURE;
    }
    if (fseek(file.get(), 0, SEEK_END) != 0)
        return RV_ERROR_FAILURE;
    const long size = ftell(file.get());
    // An empty file counts as an error, and ReadData then fails the page.
    if (size <= 0 || fseek(file.get(), 0, SEEK_SET) != 0)
        return RV_ERROR_FAILURE;
    m_strBuf.resize(static_cast<size_t>(size));
    const size_t read = fread(&m_strBuf[0], 1, m_strBuf.size(), file.get());
    if (read != m_strBuf.size()) {
        RV_ASSERT_FAILED("len == file_size");
        m_strBuf.resize(read);
    }
    m_nStatus = kLoaded;
    return RV_OK;
}

int CDocPage::ReadData()
{
    if (m_nStatus == kLoaded)
        return RV_OK;
    // A page still fetching or already failed is refused without a change of state.
    if (m_nStatus != kInFile)
        return RV_ERROR_FAILURE;
    const int rv = ReadFromFile();
    if (RV_FAILED(rv))
        OnFailed();
    return rv;
}

int CDocPage::WriteData()
{
    if (!IsInFile())
        return RV_ERROR_FAILURE;
    // Give the storage back, not only the length.
    std::string().swap(m_strBuf);
    m_nStatus = kInFile;
    return RV_OK;
}

// Stops the timer from releasing the copy; WriteData and OnFailed still empty the returned string.
const std::string& CDocPage::GetData()
{
    m_bDataTaken = true;
    return m_strBuf;
}

void CDocPage::OnFailed()
{
    std::string().swap(m_strBuf);
    // A name that could lead outside the folder must not delete anything.
    if (HasSafeName())
        unlink(m_strFullName.c_str());
    m_timer.Cancel();
    m_nStatus = kFailed;
}
