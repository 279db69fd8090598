// The reader's object, its creation, the choice of source, the download
// poll and the Init handshake with the player.
#include "playback/sources/local/dflv_reader_imp.h"

#include <cerrno>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "http/http_url.h"

namespace {

// The remote source's page modes.
const int kPagesFromContent = 0;
const int kPagesFromHls = 2;

// Host and path of an address; both empty for a plain file path.
void SplitAddress(const std::string& address, std::string& host, std::string& path)
{
    CHttpUrl url;
    // An address that does not parse leaves host and path untouched, so the caller has to pass
    // empty strings to get the result promised above.
    if (!address.empty() && url.Initialize(address)) {
        host = url.GetHostName();
        path = url.GetPath();
    }
}

}  // namespace

// The caller owns the reader and gives it back through DestroyDFlvReader. Null means that
// preparing failed outright; a recording that was tried and did not open still yields a reader,
// whose Init reports the failure.
IDFlvReader* CreateDFlvReader(IDFlvReaderSink* pSink, const std::string& strRequestFile,
                              const std::string& strSelfBaseURL, BOOL bVOD, DWORD dwSecInLoop, BOOL bOnlyGetData,
                              BOOL bMobile, const std::string& strTempPath, BOOL bContentPages,
                              const std::string& strConfID)
{
    std::unique_ptr<CDFlvReaderImp> reader(new CDFlvReaderImp);
    if (RV_FAILED(reader->InitPrepare(pSink, strRequestFile, strSelfBaseURL, bVOD, dwSecInLoop, bOnlyGetData,
                                      bMobile, strTempPath, bContentPages, strConfID))) {
        return nullptr;
    }
    return reader.release();
}

int DestroyDFlvReader(IDFlvReader* pReader)
{
    delete pReader;
    return RV_OK;
}

CDFlvReaderImp::CDFlvReaderImp()
    : m_LocalPlayback(new CLocalPlayback), m_remoteFactory(CreateRemoteSource), m_clock([] {
          return static_cast<ULONGLONG>(get_tick_count());
      })
{
}

// Both timers were scheduled with this object as their target, so neither may fire once it is
// gone.
CDFlvReaderImp::~CDFlvReaderImp()
{
    m_PlayTimer.Cancel();
    m_StartTimer.Cancel();
}

// Stores the settings and picks the source. The outcome reaches the player through OnInit, and
// only once both this side and the player's Init call have come, in either order.
int CDFlvReaderImp::InitPrepare(IDFlvReaderSink* pSink, const std::string& strRequestFile,
                                const std::string& strSelfBaseURL, BOOL bVOD, DWORD dwSecInLoop, BOOL bOnlyGetData,
                                BOOL bMobile, const std::string& strTempPath, BOOL bContentPages,
                                const std::string& strConfID)
{
    RV_ASSERT_RETURN(m_ps == PS_NONE, RV_ERROR_INVALID_STATE);
    RV_ASSERT_RETURN(strRequestFile.length() > 0, RV_ERROR_INVALID_ARG);
    m_pSink = pSink;
    m_bVOD = bVOD;
    // Playback on demand takes its loop time from the caller, 5 seconds becoming 5000 ms, while
    // live playback ignores dwSecInLoop and uses the fixed tick.
    m_dwMSecInLoop = bVOD ? dwSecInLoop * 1000 : kTickMSec;
    m_pageIndex.Clear();
    m_bOnlyGetData = bOnlyGetData;
    m_strTempPath = strTempPath;
    m_bMobile = bMobile;
    m_bContentPages = bContentPages;
    m_strConfID = strConfID;
    m_bHasConfID = !strConfID.empty();
    m_bGetPageData = TRUE;

    std::string requestHost;
    std::string requestPath;
    std::string baseHost;
    std::string basePath;
    SplitAddress(strRequestFile, requestHost, requestPath);
    SplitAddress(strSelfBaseURL, baseHost, basePath);
    RV_LOG_INFO_THIS("CDFlvReaderImp::InitPrepare,strRequestFile=" << strRequestFile << ", strSelfBaseURL="
                     << strSelfBaseURL << ", strBaseHost=" << baseHost << ", strRequestHost=" << requestHost
                     << ",m_bVOD=" << m_bVOD << ", m_dwMSecInLoop=" << m_dwMSecInLoop << ", m_bOnlyGetData="
                     << m_bOnlyGetData << ",temppath=" << m_strTempPath);
    int rv = RV_OK;
    // A request on another host than the base address is downloaded. Without a base address, or
    // with one that names no host, the strings are used as local paths; on the same host only the
    // path parts count.
    if (requestHost != baseHost && !strSelfBaseURL.empty()) {
        rv = RemotePlay(strRequestFile);
    } else if (baseHost.empty()) {
        rv = LocalPlay(strRequestFile, strSelfBaseURL);
    } else {
        rv = LocalPlay(requestPath, basePath);
    }
    // A recording that does not open is the player's to hear through Init.
    return m_bCanCallInit ? RV_OK : rv;
}

// Maps the request onto the recordings folder by cutting off the base path. Without a base the
// request is already a complete file path and is opened as it stands.
int CDFlvReaderImp::LocalPlay(const std::string& strRequest, const std::string& strBase)
{
    if (strBase.empty()) {
        return StartPlay(strRequest, TRUE, TRUE);
    }
    const size_t pos = strRequest.find(strBase);
    std::string rest;
    if (pos == std::string::npos) {
        RV_ASSERT_FAILED("nPos != CStringWrapper::npos");
    } else {
        // With base /rec and request /rec//12/a.xml the rest is first //12/a.xml and then, without
        // its leading slashes, 12/a.xml, which is appended to the home folder.
        rest = strRequest.substr(pos + strBase.size());
        while (!rest.empty() && rest[0] == '/') {
            rest.erase(0, 1);
        }
    }
    // The rest comes from the request, so it must not lead out of the recordings folder. A request
    // without the base arrives here with an empty rest and goes through the same check.
    if (!IsSafeRelativePath(rest)) {
        RV_LOG_WARN_THIS("CDFlvReaderImp::LocalPlay, can't play strRequest=" << strRequest);
        // The refusal is stored as the prepared result: InitPrepare then returns RV_OK, and the
        // player hears the error when it calls Init.
        m_bCanCallInit = TRUE;
        m_nInitResult = RV_ERROR_INVALID_ARG;
        return m_nInitResult;
    }
    return StartPlay(std::string(GetRPHome(FALSE)) + rest, TRUE, TRUE);
}

// Plays the cached copy if there is one that opens, and otherwise starts the download and polls
// it. Errors returned here leave m_bCanCallInit unset, so InitPrepare passes them on and no reader
// is created.
int CDFlvReaderImp::RemotePlay(const std::string& strRequest)
{
    std::string folder = m_strTempPath.empty() ? std::string(GetRPHome(TRUE)) : m_strTempPath;
    if (!IsSafeFolderPath(folder)) {
        RV_LOG_WARN_THIS("CDFlvReaderImp::RemotePlay, refused folder=" << folder);
        return RV_ERROR_INVALID_ARG;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    const size_t scheme = strRequest.find("://");
    // The address without its scheme becomes the path in the cache, with colons replaced:
    // host:8080/rec/a.xml is kept as host_8080/rec/a.xml. Host and port stay in the name, so
    // recordings of different servers do not share a file.
    std::string localName = scheme == std::string::npos ? strRequest : strRequest.substr(scheme + 3);
    for (char& c : localName) {
        if (c == ':') {
            c = '_';
        }
    }
    // The name comes from the address: it must stay inside the cache.
    if (!IsSafeRelativePath(localName)) {
        RV_LOG_WARN_THIS("CDFlvReaderImp::RemotePlay, refused strRequestFile=" << strRequest);
        return RV_ERROR_INVALID_ARG;
    }
    const std::string fullName = folder + localName;
    // The address can bring several levels of folders, which have to exist before the download
    // writes into them.
    if (!MakeFoldersOf(folder, localName)) {
        RV_LOG_WARN_THIS("CDFlvReaderImp::RemotePlay, can't make the folders of " << fullName << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    const std::string recordFolder = fullName.substr(0, fullName.rfind('/'));
    const int pageMode = m_bContentPages ? kPagesFromContent : kPagesFromHls;
    m_RemotePlayback = m_remoteFactory();
    // Opened without marking the result as prepared, because a broken cached copy is no final
    // failure: the download below can still replace it.
    if (CUtilAPI::IsFileExist(fullName) && RV_SUCCEEDED(StartPlay(fullName, FALSE, FALSE))) {
        RV_LOG_INFO_THIS("CDFlvReaderImp::RemotePlay, use cache data, strRequestFile=" << strRequest
                         << ", strFullFileName=" << fullName);
        // A cached recording plays even without a remote source. Where there is one, it is
        // initialised all the same and told by TRUE that the copy is in use.
        if (m_RemotePlayback.Get()) {
            m_RemotePlayback->Init(strRequest, fullName, recordFolder, TRUE, pageMode, m_strConfID);
        }
        m_bCanCallInit = TRUE;
        m_nInitResult = RV_OK;
        return RV_OK;
    }
    // Nothing usable in the cache and nothing to download with, so the recording cannot be played.
    if (!m_RemotePlayback.Get()) {
        RV_LOG_WARN_THIS("CDFlvReaderImp::RemotePlay, no download for strRequestFile=" << strRequest);
        return RV_ERROR_NOT_IMPLEMENTED;
    }
    // A half-opened copy is not reused for the download.
    m_LocalPlayback.reset(new CLocalPlayback);
    m_RemotePlayback->Init(strRequest, fullName, recordFolder, FALSE, pageMode, m_strConfID);
    const double delay = m_bVOD ? m_pollDelays.firstVodSeconds : m_pollDelays.firstSeconds;
    // Fires once; PollDownload schedules the next round itself for as long as it has to wait.
    m_StartTimer.Schedule(this, CTimeValueWrapper(delay), 1);
    return RV_OK;
}

// Opens the recording and, if the player's Init has already come, answers it at once.
// bMarkPrepared tells whether this result is final for the handshake.
int CDFlvReaderImp::StartPlay(const std::string& strPath, BOOL bMarkPrepared, BOOL bNeedAllFiles)
{
    const int rv = m_LocalPlayback->Init(strPath, m_bVOD, m_bOnlyGetData, m_bMobile, m_bContentPages, m_bHasConfID,
                                         bNeedAllFiles);
    // Has to be read before the flag is set below. Otherwise a recording opened during InitPrepare
    // would call the sink at once, before the player has asked through Init.
    const BOOL bInitCame = m_bCanCallInit;
    if (bMarkPrepared) {
        m_bCanCallInit = TRUE;
        m_nInitResult = rv;
    }
    if (RV_SUCCEEDED(rv)) {
        m_ps = PS_INIT;
    }
    if (bInitCame) {
        if (RV_FAILED(rv)) {
            ReportInitFailure(rv);
        } else {
            CallbackInitParameter(0);
        }
    }
    m_dwDiffTime = 0;
    return rv;
}

// One look at the download, ending in a failure, another wait or the start of playing.
void CDFlvReaderImp::PollDownload()
{
    const int status = m_RemotePlayback->GetStatus();
    // Extraction reads the whole recording at once: a file that will never
    // be whole fails it like a failed download.
    const bool failed = status == IRemoteSource::STATUS_FAILED ||
                        (m_bOnlyGetData && status == IRemoteSource::STATUS_WRITE_FAILED);
    if (failed) {
        // The flag is set when Init has already come, and the failure is then reported now. If
        // not, it is stored and the flag set, so that the later Init reports it.
        if (m_bCanCallInit) {
            ReportInitFailure(RV_ERROR_FAILURE);
        } else {
            m_bCanCallInit = TRUE;
            m_nInitResult = RV_ERROR_FAILURE;
        }
        return;
    }
    // Extraction waits for the complete recording. Playing waits only while the index is being
    // fetched, and then starts although media may still be arriving.
    const bool wait = m_bOnlyGetData ? status != IRemoteSource::STATUS_COMPLETE
                                     : status == IRemoteSource::STATUS_INDEX;
    if (wait) {
        m_StartTimer.Schedule(this, CTimeValueWrapper(m_pollDelays.againSeconds), 1);
        return;
    }
    // The files of the recording may still be missing at this point, so they are not demanded as
    // they are for a local recording.
    StartPlay(m_RemotePlayback->GetXMLFile(), TRUE, FALSE);
}

// The player's half of the handshake. RV_OK only means that the call was accepted; whether the
// recording opened is told by OnInit, which may come during this call or later.
int CDFlvReaderImp::Init(DWORD dwIndex, BOOL bGetPageData, BOOL bContentPages)
{
    RV_LOG_INFO_THIS("CDFlvReaderImp::Init, m_ps=" << m_ps << ",m_bCanCallInit=" << m_bCanCallInit);
    RV_ASSERT_RETURN(m_pSink, RV_ERROR_INVALID_STATE);
    m_bGetPageData = bGetPageData;
    m_bContentPages = bContentPages;
    m_LocalPlayback->SetGetPageData(bGetPageData);
    m_fSpeed = 1.0f;
    // The recording is not ready yet. Setting the flag records that the player has asked, and
    // StartPlay or PollDownload will answer it.
    if (!m_bCanCallInit) {
        m_bCanCallInit = TRUE;
        return RV_OK;
    }
    switch (m_ps) {
    // Still PS_NONE with the flag set means that preparing ended without an open recording, so a
    // stored error is expected here.
    case PS_NONE:
        if (RV_SUCCEEDED(m_nInitResult)) {
            RV_ASSERT_FAILED("RV_FAILED(m_nInitResult)");
        }
        ReportInitFailure(m_nInitResult);
        return RV_OK;
    case PS_INIT:
        if (RV_FAILED(m_nInitResult)) {
            ReportInitFailure(m_nInitResult);
        } else {
            CallbackInitParameter(dwIndex);
        }
        return RV_OK;
    // Once playing has gone beyond PS_INIT, a second Init is refused.
    default:
        RV_ASSERT_FAILED("m_ps == PS_NONE || m_ps == PS_INIT");
        return RV_ERROR_INVALID_STATE;
    }
}

// The sizes, the total time and the sound and video types are fillers without meaning: with a
// failed result the sink has nothing but nResult to go by.
void CDFlvReaderImp::ReportInitFailure(int nResult)
{
    m_pSink->OnInit(nResult, 0, 0, 0, 0, 0, nullptr, FLV_SOUND_MP3, FLV_VIDEO_CODEC_AVC);
}

void CDFlvReaderImp::CallbackInitParameter(DWORD dwIndex)
{
    m_PageList.clear();
    std::list<CDocumentInfo*> docs;
    // Extraction passes no page list, so m_PageList stays empty in that mode.
    m_LocalPlayback->GetDocuments(docs, m_bOnlyGetData ? nullptr : &m_PageList);
    RV_LOG_INFO_THIS("CDFlvReaderImp::CallbackInitParameter, docs num=" << docs.size());
    CLocalPlayback& source = *m_LocalPlayback;
    m_pSink->OnInit(RV_OK, source.GetAudioNum(), source.GetVideoNum(dwIndex),
                    static_cast<WORD>(source.GetVideoWidth(dwIndex)), static_cast<WORD>(source.GetVideoHeight(dwIndex)),
                    source.GetTotalTimeStamp(), &docs, static_cast<FlvSoundType>(source.GetAudioType()),
                    static_cast<FlvVideoCodec>(source.GetVideoType()));
    // The documents belong to this method and live only until OnInit returns, so a sink that needs
    // them later has to copy them during the call.
    for (CDocumentInfo* doc : docs) {
        delete doc;
    }
}
