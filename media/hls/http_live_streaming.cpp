/*
 * Builds the playlists, TS writers and H.264 converter that the segmenter works with, and changes
 * its settings while it runs. Init comes first: it fixes live or record mode through the window
 * size, then the names, playlists and time line fields that the input methods go on to update.
 * Record mode opens its writers inside Init, while live mode leaves them closed there, so later
 * code tests the pointers before use. SetTsFileName can steer the writers to files named by the
 * caller. The remaining setters store a flag or a duration and pass it to the lists or writers
 * that exist.
 */
#include "media/hls/http_live_streaming.h"

#include <cstdio>
#include <ctime>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "media/flv2ts_h264.h"
#include "media/m3u8.h"
#include "media/ts_writer.h"

namespace {

// Live segments of this length or less are short: every key frame cuts.
constexpr DWORD kShortSegSeconds = 2;
constexpr size_t kTsPrefixLen = 4;
constexpr size_t kTimePrefixDigits = 5;
// One MP3 frame: the size and duration the writers regenerate a clock from.
constexpr DWORD kMp3FrameSize = 104;
// In 90 kHz ticks, so 2351 / 90 is about 26 ms.
constexpr int kMp3FrameTicks = 2351;
// Carried by a file from SetTsFileName's start call until its end call, unless the requested name
// is the current segment's.
constexpr char kTmpSuffix[] = ".tmp";
constexpr char kM3u8Suffix[] = ".m3u8";

// Takes the wide type so that GetTsFilePre can test a residue before narrowing it to a char. The
// ranges are plain ASCII and do not depend on the locale.
bool IsAsciiAlnum(LONGLONG v)
{
    return (v >= '0' && v <= '9') || (v >= 'A' && v <= 'Z') || (v >= 'a' && v <= 'z');
}

}  // namespace

CHttpLiveStreaming::CHttpLiveStreaming(BYTE bMp3, BYTE bAudioOnlyList, BYTE bSupportMultiRate)
    : m_bMp3(bMp3), m_bAudioOnlyList(bAudioOnlyList), m_bSupportMultiRate(bSupportMultiRate)
{
}

CHttpLiveStreaming::~CHttpLiveStreaming()
{
    Stop();
}

LONGLONG CHttpLiveStreaming::NowSeconds() const
{
    return static_cast<LONGLONG>(time(nullptr));
}

int CHttpLiveStreaming::Init(const std::string& strSavePath, const std::string& fileprex, DWORD dwSegTimeDuration,
                             const std::string& strUrlPath, DWORD dwWindowsize, BOOL bAudioOnly, DWORD dwDelay,
                             DWORD dwBeginIndex)
{
    // These four pointers mark an object as set up. The test comes before any member changes, so a
    // second Init leaves a running object as it was.
    RV_ASSERT_RETURN(!m_m3u8 && !m_totalM3u8 && !m_ts_writer && !m_flv2TsH264, RV_ERROR_INVALID_STATE);
    RV_ASSERT_RETURN(strSavePath.length() && fileprex.length() && dwSegTimeDuration, RV_ERROR_INVALID_ARG);
    // Both strings are joined into file paths below, so they are checked before anything is
    // stored.
    if (!IsSafeFolderPath(strSavePath) || !IsSafeRelativePath(fileprex)) {
        RV_LOG_ERROR_THIS("unsafe folder or prefix, strSavePath=" << strSavePath << ",fileprex=" << fileprex);
        return RV_ERROR_INVALID_ARG;
    }

    m_strSavePath = strSavePath;
    if (m_strSavePath.back() != '/') {
        m_strSavePath += '/';
    }
    m_strFilePrex = m_strTsFilePrex = fileprex;
    m_dwWindowSize = dwWindowsize;
    // IsLive reads m_dwWindowSize, which therefore has to be assigned before this point. Record
    // mode keeps the plain prefix for its TS names.
    if (IsLive()) {
        GetTsFilePre(strSavePath, m_strTsFilePrex);
    }
    m_bAudioOnly = bAudioOnly ? TRUE : FALSE;
    // Seconds become ticks: 10 gives 900000.
    m_llSegDuration = static_cast<LONGLONG>(dwSegTimeDuration) * kOneSecond;
    m_dwSegIndex = 1;
    // SegmentFileName adds both numbers. With dwBeginIndex 5 the first live segment is 1 + 5 = 6;
    // record mode starts at 1.
    m_dwSegBeginIndex = IsLive() ? dwBeginIndex : 0;
    m_bShortSeg = IsLive() && dwSegTimeDuration <= kShortSegSeconds;
    m_dwDelay = dwDelay * static_cast<DWORD>(kOneSecond);

    const std::string base = m_strSavePath + fileprex;
    m_m3u8.reset(new CM3U8);
    m_dwNewM3u8FirstAVTs = m_llFirstAudioTs = m_llFirstVideoTs = kUnsetTime;
    m_llAudioCloseTs = m_llVideoCloseTs = kUnsetTime;
    m_bWaitKeyFrame = m_bMediaStreamChange = FALSE;

    int rv;
    if (IsLive()) {
        rv = m_m3u8->Init(base + kM3u8Suffix, dwSegTimeDuration, dwWindowsize, strUrlPath, FALSE);
    } else {
        // With the prefix "rec", the first sub-playlist is rec1.m3u8 and the total playlist is
        // rec.m3u8. Both get window 0, as record mode drops no segment.
        m_totalM3u8.reset(new CM3U8);
        rv = m_m3u8->Init(base + "1" + kM3u8Suffix, dwSegTimeDuration, 0, strUrlPath, FALSE);
        if (RV_SUCCEEDED(rv)) {
            rv = m_totalM3u8->Init(base + kM3u8Suffix, dwSegTimeDuration, 0, strUrlPath, FALSE);
        }
    }
    if (RV_FAILED(rv)) {
        // Clears the pointers tested at the top, so the caller may try Init again.
        UndoInit();
        return rv;
    }

    if (IsLive() && m_bSupportMultiRate) {
        m_lowM3u8.reset(new CM3U8);
        m_lowM3u8->Init(base + "low" + kM3u8Suffix, dwSegTimeDuration, dwWindowsize, strUrlPath, FALSE);
    }
    if (m_bAudioOnlyList) {
        m_audioOnlyM3u8.reset(new CM3U8);
        m_audioOnlyM3u8->Init(base + "audioonly" + kM3u8Suffix, dwSegTimeDuration, dwWindowsize, strUrlPath,
                              FALSE);
    }

    m_strCurrentTsFileName = SegmentFileName("");
    m_bVirtualSeg = FALSE;
    if (!IsLive()) {
        // When set, the whole recording goes to one file such as rec.ts and the segments are byte
        // ranges of it. Otherwise the first file is rec1.ts, the numbered name built above.
        m_bVirtualSeg = CConfigReader::GetBOOLParam("general", "VirtualSeg", TRUE);
        rv = OpenWriter(m_ts_writer, m_bVirtualSeg ? base + ".ts" : m_strSavePath + m_strCurrentTsFileName,
                        !m_bAudioOnly);
        if (RV_FAILED(rv)) {
            UndoInit();
            return rv;
        }
    }
    if (m_audioOnlyM3u8) {
        m_strCurrentTsFileNameAudioonly = SegmentFileName("audioonly");
        if (!IsLive()) {
            OpenWriter(m_audioOnlyTsWriter,
                       m_bVirtualSeg ? base + "audioonly.ts" : m_strSavePath + m_strCurrentTsFileNameAudioonly, FALSE);
        }
    }
    // An audio-only object has no converter, and the H.264 input methods test for that.
    if (!m_bAudioOnly) {
        m_flv2TsH264.reset(new CFlv2TsH264);
    }

    m_llSegBeginTime = m_llLastAVTime = m_dwLastVideoTimeStamp = m_dwLastAudioTimeStamp = kUnsetTime;
    m_llLastVideoClock = kUnsetTime;
    m_llLastCheckTime = m_dwAVDiff = m_dwPauseTime = m_llLastKeyTime = 0;
    m_nNextSegType = 0;
    m_bySegContent = 0;
    // Holds until the first video packet. Until then DetectAudioChange looks for no stream change.
    m_bNoVideo = TRUE;
    RV_LOG_INFO_THIS("m_strTsFilePrex=" << m_strTsFilePrex << ",dwSegTimeDuration=" << dwSegTimeDuration
                                        << ",dwWindowsize=" << dwWindowsize);
    return RV_OK;
}

// "/x/live.m3u8" gives the folder "/x/" and the prefix "live". A name without a slash is refused,
// and one without the suffix is used whole. "/x/.m3u8" leaves an empty prefix, which the other
// Init rejects.
int CHttpLiveStreaming::Init(const std::string& strM3u8FullName, DWORD dwSegTimeDuration, DWORD dwWindowsize,
                             BOOL bAudioOnly)
{
    RV_ASSERT_RETURN(strM3u8FullName.length() > 0, RV_ERROR_INVALID_ARG);
    const size_t slash = strM3u8FullName.rfind('/');
    if (slash == std::string::npos) {
        return RV_ERROR_INVALID_ARG;
    }
    std::string prefix = strM3u8FullName.substr(slash + 1);
    const size_t suffix = prefix.rfind(kM3u8Suffix);
    if (suffix != std::string::npos) {
        prefix.erase(suffix);
    }
    return Init(strM3u8FullName.substr(0, slash + 1), prefix, dwSegTimeDuration, std::string(), dwWindowsize,
                bAudioOnly, 0, 0);
}

// Frees exactly the objects whose presence makes Init return an invalid state.
void CHttpLiveStreaming::UndoInit()
{
    m_m3u8.reset();
    m_totalM3u8.reset();
    m_ts_writer.reset();
    m_flv2TsH264.reset();
}

void CHttpLiveStreaming::GetTsFilePre(const std::string& strSavePath, std::string& strPrex) const
{
    std::string folder = strSavePath;
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    // The part after the last slash: "/data/room/" gives "room". Without a slash, rfind returns
    // npos, npos + 1 wraps to 0 and the whole string is taken.
    const std::string name = folder.substr(folder.rfind('/') + 1);
    const LONGLONG now = NowSeconds();
    strPrex.clear();
    for (const char c : name) {
        // The unsigned cast keeps bytes above 127 from turning negative, so the residue lies in
        // 0..126. For 'a' (97) at second 1000, 97000 % 127 is 99, which is 'c' and is kept; a
        // residue that is no letter or digit is skipped.
        const LONGLONG v = static_cast<LONGLONG>(static_cast<unsigned char>(c)) * now % 127;
        if (IsAsciiAlnum(v)) {
            strPrex += static_cast<char>(v);
            if (strPrex.size() == kTsPrefixLen) {
                break;
            }
        }
    }
    // Reached when no character gave a usable residue, for instance when the time is a multiple of
    // 127 and each product leaves 0. Second 1700012345 then gives "12345".
    if (strPrex.empty()) {
        const std::string digits = std::to_string(static_cast<DWORD>(now));
        strPrex = digits.substr(digits.size() > kTimePrefixDigits ? digits.size() - kTimePrefixDigits : 0);
    }
}

// For prefix "aB3x" and number 6 the results are aB3x6.ts and, with kind "audioonly",
// aB3xaudioonly6.ts.
std::string CHttpLiveStreaming::SegmentFileName(const char* kind) const
{
    return m_strTsFilePrex + kind + std::to_string(m_dwSegIndex + m_dwSegBeginIndex) + ".ts";
}

int CHttpLiveStreaming::OpenWriter(std::unique_ptr<CTsWriter>& writer, const std::string& file, BOOL bHaveVideo)
{
    writer.reset(new CTsWriter);
    return writer->Init(file, bHaveVideo, m_bMp3, kMp3FrameSize, kMp3FrameTicks, FALSE);
}

// An existing writer is kept and just given the next file, so bHaveVideo matters only when a
// writer has to be made.
void CHttpLiveStreaming::StartWriter(std::unique_ptr<CTsWriter>& writer, const std::string& file, BOOL bHaveVideo)
{
    if (writer) {
        writer->AddNewSeg(file);
    } else {
        OpenWriter(writer, file, bHaveVideo);
    }
}

int CHttpLiveStreaming::SetTsFileName(const std::string& strTsFile, const std::string& strAudioTsFile, BOOL bStart)
{
    RV_LOG_INFO_THIS("strTsFile=" << strTsFile << ",bStart=" << bStart
                                  << ",m_strCurrentTsFileName=" << m_strCurrentTsFileName);
    // Both names are checked before a writer is touched. An empty name is allowed and stands for
    // the current segment's.
    for (const std::string* name : {&strTsFile, &strAudioTsFile}) {
        if (!name->empty() && !IsSafeRelativePath(*name)) {
            RV_LOG_ERROR_THIS("unsafe file name=" << *name);
            return RV_ERROR_INVALID_ARG;
        }
    }
    const bool same = strTsFile.empty() || strTsFile == m_strCurrentTsFileName;
    const bool sameAudio = strAudioTsFile.empty() || strAudioTsFile == m_strCurrentTsFileNameAudioonly;
    // With the current segment aB3x6.ts, a start for "a.ts" writes a.ts.tmp, while a start for
    // "aB3x6.ts" or an empty name writes aB3x6.ts directly.
    if (bStart) {
        StartWriter(m_ts_writer,
                    m_strSavePath + (strTsFile.empty() ? m_strCurrentTsFileName : strTsFile) + (same ? "" : kTmpSuffix),
                    !m_bAudioOnly);
        if (m_audioOnlyM3u8 && (!strAudioTsFile.empty() || !m_strCurrentTsFileNameAudioonly.empty())) {
            StartWriter(m_audioOnlyTsWriter,
                        m_strSavePath + (strAudioTsFile.empty() ? m_strCurrentTsFileNameAudioonly : strAudioTsFile) +
                            (sameAudio ? "" : kTmpSuffix),
                        FALSE);
        }
        return RV_OK;
    }
    // The start call used no .tmp file for this name, so there is nothing to rename.
    if (same) {
        return RV_OK;
    }
    // Comes before the renames: a writer still on the .tmp file could go on writing to it under
    // its final name.
    for (CTsWriter* writer : {m_ts_writer.get(), m_audioOnlyTsWriter.get()}) {
        if (writer) {
            writer->AddNewSeg(std::string());
        }
    }
    for (const std::string* name : {&strTsFile, &strAudioTsFile}) {
        if (!name->empty()) {
            const std::string path = m_strSavePath + *name;
            rename((path + kTmpSuffix).c_str(), path.c_str());
        }
    }
    return RV_OK;
}

// Init sets the duration again, so a call made before it has no lasting effect.
void CHttpLiveStreaming::SetDuration(DWORD dwSec)
{
    m_llSegDuration = static_cast<LONGLONG>(dwSec) * kOneSecond;
    for (CM3U8* list : {m_m3u8.get(), m_totalM3u8.get(), m_audioOnlyM3u8.get()}) {
        if (list) {
            list->SetDuration(dwSec);
        }
    }
}

// Only the lists take the new window. m_dwWindowSize stays as Init set it, so this call cannot
// switch between live and record mode.
void CHttpLiveStreaming::SetWindow(DWORD dwWindow)
{
    for (CM3U8* list : {m_m3u8.get(), m_totalM3u8.get(), m_audioOnlyM3u8.get()}) {
        if (list) {
            list->SetWindow(dwWindow);
        }
    }
}

void CHttpLiveStreaming::SetAudioCodec(BYTE bMp3)
{
    if (bMp3 == m_bMp3) {
        return;
    }
    // Kept as well as passed on, because OpenWriter gives it to writers made later.
    m_bMp3 = bMp3;
    for (CTsWriter* writer : {m_ts_writer.get(), m_audioOnlyTsWriter.get()}) {
        if (writer) {
            writer->SetAudioCodec(bMp3);
        }
    }
}

int CHttpLiveStreaming::NoAV(BOOL bAudio)
{
    RV_LOG_INFO_THIS("bAudio=" << bAudio);
    if (!bAudio) {
        m_bNoVideo = TRUE;
        // Drops the measured key frame distance; the next key frame in RecordAVC measures it
        // again.
        m_llKeyDiff = 0;
    }
    return RV_OK;
}

// Start and stop act alike: both discard the key frame distance, which RecordAVC then measures
// anew.
int CHttpLiveStreaming::ASStatus(BOOL bStartAS)
{
    RV_LOG_INFO_THIS("bStartAS=" << bStartAS);
    m_llKeyDiff = 0;
    return RV_OK;
}

int CHttpLiveStreaming::MultiRate(BOOL bStart)
{
    RV_LOG_INFO_THIS("bStart=" << bStart << ",m_bStartMultiRate=" << static_cast<int>(m_bStartMultiRate));
    // Reduced to TRUE or FALSE so that the comparison works for any non-zero bStart.
    const BYTE start = bStart ? TRUE : FALSE;
    if (m_bSupportMultiRate && start != m_bStartMultiRate) {
        m_bStartMultiRate = start;
        if (!start) {
            // RecordAVC takes this up at the next key frame, where it forces a cut and clears the
            // flag.
            m_bMultiRateStopped = TRUE;
        }
    }
    return RV_OK;
}
