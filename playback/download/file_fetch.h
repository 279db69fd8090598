// One file of a folder download on its way into the folder, tried until it
// is whole there or given up. Each try is a request that keeps the bytes
// in the file and asks for the rest; a failed try is followed by another
// at the pace of CRetryPace. A try the server fails (an error status, an
// answer that is not the file, an empty one, a transfer broken off with
// nothing more kept, a body that cannot be a file of the kind asked for)
// counts against the file: once as many failed in a row
// as the pace gives, the file is given up. A connection that cannot be
// made or is lost before an answer is waited out at the same pace; every
// try ends once the file brought no byte for the patience bound
// (CFetchPatience), and the file is given up. A file that cannot be kept (its folders or its file cannot be made,
// a write comes out short) is given up at once: it would fail again.
//
// Lives as a member of its owner, on the owner's thread, which hears the
// end through IFileFetchSink; the fetch is free when it does, and may be
// started anew from inside the call.
#pragma once

#include <string>

#include "base/retry_pace.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/fetch_patience.h"
#include "http/http_simple_get.h"
#include "playback/cache/file_kind.h"

class CFileFetch;

struct FetchEnd
{
    enum Kind {
        WHOLE,     // the file is whole in the folder
        NOT_HAD,   // the server did not give it
        NOT_KEPT,  // it cannot be kept in the folder
    };
    Kind kind;
    // The recording's name of the file, and where it is kept.
    std::string name;
    std::string savePath;
    // WHOLE: the file's bytes, those from an earlier download included.
    DWORD bytes;
};

class IFileFetchSink
{
public:
    // The server began to answer with the file.
    virtual void OnFetchAnswered(CFileFetch& fetch) = 0;
    virtual void OnFetchEnd(CFileFetch& fetch, const FetchEnd& end) = 0;

protected:
    ~IFileFetchSink() = default;
};

class CFileFetch : public IHttpSimpleGetSink, public CTimerWrapperSink
{
public:
    explicit CFileFetch(IFileFetchSink& sink) : m_sink(sink) {}
    ~CFileFetch() override;
    CFileFetch(const CFileFetch&) = delete;
    CFileFetch& operator=(const CFileFetch&) = delete;

    // Fetches url into folder + saveName, the folders saveName holds made
    // (and the folder's own missing levels); the file is whole only when it
    // can be of `kind` (a body that cannot goes). The end comes later, never
    // from inside Start.
    void Start(const std::string& name, FileKind kind, const std::string& url, const std::string& folder,
               const std::string& saveName);
    // Ends it without a word; the bytes in its file stay for a later one
    // (an empty file goes).
    void Stop();
    bool Busy() const { return m_busy; }
    // 0..100, the most any try of the file has reached; -1 when not busy.
    int Percent();

    void OnInit(int rv, CHttpSimpleGet* request) override;
    void OnEnd(int rv, CHttpSimpleGet* request) override;
    void OnTimer(CTimerWrapper* timer) override;

private:
    std::string SavePath() const { return m_folder + m_saveName; }
    void Try();
    // The try's request goes, and its file with it when nothing is in it.
    void EndTry();
    // The try's request brought bytes: the file's tries start anew.
    void Progressed(const CHttpSimpleGet& request);
    void TryAgain(bool serverFailed);
    // Said from the timer: the call that found it may be Start.
    void EndSoon(FetchEnd::Kind kind);
    void End(FetchEnd::Kind kind, DWORD bytes);

    IFileFetchSink& m_sink;
    bool m_busy = false;
    std::string m_name;
    FileKind m_kind = FileKind::kAsItIs;
    std::string m_url;
    std::string m_folder;
    std::string m_saveName;
    CSmartPointer<CHttpSimpleGet> m_request;
    CRetryPace m_pace;
    CFetchPatience m_patience;
    CTimerWrapper m_timer;
    // Bytes in the file when the try began.
    DWORD m_held = 0;
    int m_percent = 0;
    bool m_ending = false;
    FetchEnd::Kind m_endKind = FetchEnd::WHOLE;
};
