/*
 * Keeps the entries of an HLS playlist in memory and writes them out as text, or fills them from
 * an existing file. Init chooses the mode: a zero duration reads the file and refuses later
 * additions, any other starts an empty list. Additions go through AddMediaURL, which trims the
 * list to its window and decides whether to save. Save rewrites the whole file from the entries
 * each time, so the file follows the memory state and nothing is appended to it.
 */
#include "media/m3u8.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/log_wrapper.h"

namespace {

struct FileCloser
{
    void operator()(FILE* fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

const char kExtInf[] = "#EXTINF:";
const char kTargetDuration[] = "#EXT-X-TARGETDURATION:";
const char kMediaSequence[] = "#EXT-X-MEDIA-SEQUENCE:";
const char kEndList[] = "#EXT-X-ENDLIST\n";
const char kM3u8Suffix[] = ".m3u8";
// The duration text before the comma of an "#EXTINF:" line.
constexpr size_t kMaxDurationText = 63;
constexpr int kLineSize = 1024;

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void WriteEntry(FILE* fp, double duration, const std::string& title, const std::string& url)
{
    fprintf(fp, "#EXTINF:%.3f,%s\n%s\n", duration, title.c_str(), url.c_str());
}

}  // namespace

int CM3U8::Init(const std::string& strFileName, DWORD dwDuration, DWORD dwWindow, const std::string& strUrlPath,
                BOOL bSplit)
{
    RV_ASSERT_RETURN(strFileName.length(), RV_ERROR_INVALID_ARG);

    m_strFileName = strFileName;
    m_nWindowSize = dwWindow;
    // Read mode leaves the window and file name set, but the URL path and split flag are not taken
    // over.
    if (dwDuration == 0) {
        m_bRead = TRUE;
        return Read();
    }
    m_bRead = FALSE;
    m_strUrlPath = strUrlPath;
    if (!m_strUrlPath.empty() && m_strUrlPath.back() != '/') {
        m_strUrlPath += '/';
    }
    // Both start equal, but only the target grows with long segments; the segment duration stays
    // as the measure for what is far too long.
    m_nTargetDuration = m_nSegDuration = dwDuration;
    m_bEnd = FALSE;
    m_fTotalTime = 0;
    m_bSplit = bSplit;
    // Sub-lists are whole lists of their own: a window does not apply.
    RV_ASSERT(!m_bSplit || m_nWindowSize == 0);
    return RV_OK;
}

// An "#EXTINF:" line fills a pending entry, and the next line that matches none of the known tags
// becomes its URL and completes it.
int CM3U8::Read()
{
    FilePtr fp(fopen(m_strFileName.c_str(), "r"));
    if (!fp) {
        return RV_ERROR_FAILURE;
    }
    char line[kLineSize];
    bool pending = false;
    CMediaFileInfo entry;
    while (fgets(line, sizeof(line), fp.get()) != nullptr) {
        if (const char* tag = strstr(line, kTargetDuration)) {
            const DWORD duration = static_cast<DWORD>(strtoul(tag + strlen(kTargetDuration), nullptr, 10));
            // A missing or zero number keeps the target known so far.
            if (duration != 0) {
                m_nTargetDuration = duration;
            }
        } else if (strstr(line, kMediaSequence) != nullptr) {
            // Skipped explicitly, since a sequence line after "#EXTINF:" would otherwise be taken
            // for the URL.
            continue;
        } else if (const char* tag = strstr(line, kExtInf)) {
            const char* value = tag + strlen(kExtInf);
            const char* comma = strchr(value, ',');
            entry = CMediaFileInfo();
            if (comma != nullptr) {
                const std::string text(value, std::min<size_t>(comma - value, kMaxDurationText));
                entry.m_fDuration = atoi(text.c_str());
                entry.m_strTitle = comma + 1;
            } else {
                entry.m_fDuration = atoi(value);
            }
            pending = true;
        } else if (pending) {
            entry.m_strUrl = line;
            m_segs.push_back(entry);
            pending = false;
        }
    }
    return RV_OK;
}

void CM3U8::SetDuration(DWORD dwDuration)
{
    m_nTargetDuration = m_nSegDuration = dwDuration;
    m_segs.clear();
}

void CM3U8::SetWindow(DWORD dwWindow)
{
    m_nWindowSize = dwWindow;
}

// A windowed list is saved on every call, one without a window only when it ends. An empty URL is
// accepted only together with bStop. pTotal is filled only for a windowed list.
int CM3U8::AddMediaURL(const std::string& strMediaURL, int nType, BOOL bStop, DWORD dwIndexNum, double nDuration,
                       double* pTotal, const std::string& strTitle)
{
    RV_LOG_INFO_THIS("strMediaURL=" << strMediaURL << ", nType=" << nType << ", nDuration=" << nDuration
                                    << ",dwIndexNum=" << dwIndexNum);
    RV_ASSERT_RETURN(strMediaURL.length() > 0 || bStop, RV_ERROR_FAILURE);
    RV_ASSERT_RETURN(!m_bRead, RV_ERROR_INVALID_STATE);

    if (!strMediaURL.empty()) {
        // A long segment raises the target unless it is far too long, which
        // is then written as the target to keep players' buffering sane.
        if (m_nTargetDuration > 2 && nDuration > m_nTargetDuration) {
            if (nDuration < 3.0 * m_nSegDuration) {
                m_nTargetDuration = static_cast<DWORD>(nDuration + 1);
            } else {
                nDuration = m_nTargetDuration;
            }
        }
        CMediaFileInfo entry;
        entry.m_strUrl = m_strUrlPath + strMediaURL;
        entry.m_strTitle = strTitle;
        // An entry without a duration counts as the target in a windowed list and as one second
        // otherwise.
        entry.m_fDuration = nDuration != 0 ? nDuration : (m_nWindowSize != 0 ? m_nTargetDuration : 1.0);
        entry.m_dwIndexNum = dwIndexNum;
        entry.m_nType = nType;
        m_segs.push_back(entry);
        // The oldest entries leave first, and the index of the new front becomes the media
        // sequence.
        while (m_nWindowSize != 0 && m_segs.size() > m_nWindowSize) {
            m_segs.pop_front();
        }
    }
    RV_ASSERT(!m_bEnd);
    // Set before saving, so that the save below already writes the end tag.
    if (bStop) {
        m_bEnd = TRUE;
    }
    if (m_nWindowSize != 0) {
        return Save(pTotal);
    }
    return m_bEnd ? Save(nullptr) : RV_OK;
}

// Fails on a list without entries, as the header of a windowed list needs the first one.
int CM3U8::Save(double* pTotal)
{
    RV_ASSERT_RETURN(m_segs.size() > 0, RV_ERROR_FAILURE);

    FilePtr list(fopen(m_strFileName.c_str(), "w"));
    if (!list) {
        return RV_ERROR_FAILURE;
    }
    FilePtr sub;
    std::string subBase;
    int subNumber = 0;
    std::string subName;
    // Closes the current sub-list and opens the next one.
    auto openSubList = [&]() {
        // The previous sub-list is closed before the next file is opened.
        sub.reset();
        subName = subBase + std::to_string(++subNumber) + kM3u8Suffix;
        FILE* fp = fopen(subName.c_str(), "w");
        RV_ASSERT(fp);
        sub.reset(fp);
        return fp;
    };
    FILE* current = list.get();
    if (m_bSplit) {
        fprintf(list.get(), "#EXTM3U\n#EXT-X-VERSION:3\n");
        // Sub-lists take the file name up to the suffix: "a.m3u8" lists "a1.m3u8", "a2.m3u8" and
        // so on.
        const size_t npos = m_strFileName.find(kM3u8Suffix);
        RV_ASSERT_RETURN(npos != std::string::npos, RV_ERROR_FAILURE);
        subBase = m_strFileName.substr(0, npos);
        current = openSubList();
        if (current == nullptr) {
            return RV_ERROR_FAILURE;
        }
    }
    WriteHeader(current);

    // Summed anew on each save, so repeated saves don't add up; a windowed list counts only the
    // entries it still holds.
    m_fTotalTime = 0;
    double subDuration = 0;
    for (const auto& entry : m_segs) {
        if (entry.m_nType == 2) {
            if (m_bSplit) {
                fputs(kEndList, current);
                // Must come before the next sub-list is opened, which changes subName, and before
                // the duration restarts from zero.
                WriteEntry(list.get(), subDuration, "", BaseName(subName));
                subDuration = 0;
                current = openSubList();
                if (current == nullptr) {
                    return RV_ERROR_FAILURE;
                }
                WriteHeader(current);
            } else {
                fputs("#EXT-X-DISCONTINUITY\n", current);
            }
        }
        subDuration += entry.m_fDuration;
        m_fTotalTime += entry.m_fDuration;
        WriteEntry(current, entry.m_fDuration, entry.m_strTitle, entry.m_strUrl);
    }
    if (m_bEnd) {
        fputs(kEndList, current);
    }
    // The last sub-list has no discontinuity after it to list it, so it is closed and entered
    // here.
    if (m_bSplit) {
        sub.reset();
        WriteEntry(list.get(), subDuration, "", BaseName(subName));
        fputs(kEndList, list.get());
    }
    list.reset();
    if (pTotal != nullptr) {
        *pTotal = m_fTotalTime;
    }
    return RV_OK;
}

// Ends the list without a new entry. Refused in read mode, so a file that was read is not
// overwritten.
int CM3U8::SetEnd()
{
    RV_ASSERT_RETURN(!m_bRead, RV_ERROR_INVALID_STATE);
    m_bEnd = TRUE;
    return Save(nullptr);
}

// Gives players a valid header before the first segment, which Save can't do without entries. No
// media sequence is written, as there is no entry to take it from.
int CM3U8::SaveEmpty()
{
    if (m_nWindowSize == 0) {
        return RV_OK;
    }
    FilePtr fp(fopen(m_strFileName.c_str(), "w"));
    if (!fp) {
        return RV_ERROR_FAILURE;
    }
    fprintf(fp.get(), "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:%u\n",
            HeaderTargetDuration());
    return RV_OK;
}

// Only a windowed list is capped: a target of 15 is written as 12 there and as 15 in a list
// without a window.
DWORD CM3U8::HeaderTargetDuration() const
{
    return m_nWindowSize != 0 && m_nTargetDuration > kMaxLiveTargetDuration ? kMaxLiveTargetDuration
                                                                            : m_nTargetDuration;
}

// A windowed list must hold an entry here, because the media sequence is read from its front.
void CM3U8::WriteHeader(FILE* fp) const
{
    fprintf(fp, "#EXTM3U\n#EXT-X-VERSION:3\n");
    if (m_nWindowSize != 0) {
        fprintf(fp, "#EXT-X-ALLOW-CACHE:NO\n");
    }
    fprintf(fp, "#EXT-X-TARGETDURATION:%u\n", HeaderTargetDuration());
    if (m_nWindowSize != 0) {
        fprintf(fp, "#EXT-X-MEDIA-SEQUENCE:%u\n", m_segs.front().m_dwIndexNum);
    }
}
