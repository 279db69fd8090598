// What the player itself reads of a recording: the record XML header's
// attributes (size, length, playlists, padding clips, record facts), the
// choice between the HLS and the online FLV reader, and the CDN list.
//
//   cdn-list = "[" *( "{" "\"cdn\":" root-address "}" ) "]"   (JSON)
#include <cstdlib>
#include <sstream>

#include "base/json.h"
#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/plain_http_address.h"
#include "playback/index/record_index_text.h"
#include "playback/player/offline_play.h"
#include "playback/player/offline_play_text.h"

namespace {

// Recordings made before this day have no usable playlists.
bool IsOldRecording(const std::string& startTime)
{
    // The dates are compared as text: "2014-12-31" is old, "2015-01-02" is not. An empty start
    // time sorts before both dates, so a recording without one counts as old and is played as FLV.
    return startTime.compare("2015-1-1") <= 0 && startTime.compare("2015-01-01") <= 0;
}

// In the unit of the "kbps" attribute times 1000, so it equals an attribute of 200.
constexpr DWORD kDefaultBandwidth = 200000;

}  // namespace

// Splits "12,abc" at the first comma into length 12 and "abc". It fails without a comma, with a
// length that is zero or not a number, or with nothing after the comma. nLength may already be
// written on failure, as with "12,"; strMd5 is set only on success.
int ParsePaddingVideoInfo(std::string& strValue, int& nLength, std::string& strMd5)
{
    const size_t comma = strValue.find(',');
    if (strValue.empty() || comma == std::string::npos) {
        return RV_ERROR_FAILURE;
    }
    nLength = static_cast<int>(std::strtol(strValue.substr(0, comma).c_str(), nullptr, 10));
    if (nLength == 0 || comma + 1 == strValue.size()) {
        return RV_ERROR_FAILURE;
    }
    strMd5 = strValue.substr(comma + 1);
    return RV_OK;
}

// Reads the header's facts for any recording, then, unless it is a local file, picks HLS or FLV
// and creates the reader. If that fails its code is returned, with the record facts already sent
// to the sink and the play counters not yet reset.
int COfflinePlay::ParseRecordXml(const std::string& strXml, BOOL bComplete)
{
    // Only the root element's own attributes count: a page or module below
    // it may carry an attribute of the same name.
    const std::string header = RecordXmlHeader(strXml);
    const auto attribute = [&header](const char* name) { return TagAttribute(header, name); };
    std::string strM3u8Path = attribute("hls");
    std::string strM3u8AudioOnlyPath = attribute("hlsaudioonly");
    const std::string hlsv2 = attribute("hlsv2");
    const std::string hlsAudioOnlyv2 = attribute("hlsaudioonlyv2");
    // The two v2 playlists replace their older counterparts independently: a header with "hlsv2"
    // and "hlsaudioonly" uses both.
    if (!hlsv2.empty()) {
        strM3u8Path = hlsv2;
    }
    if (!hlsAudioOnlyv2.empty()) {
        strM3u8AudioOnlyPath = hlsAudioOnlyv2;
    }
    const std::string strVodConv = attribute("mobilenormal");
    const std::string strStarttime = attribute("starttime");
    const std::string strContinue = attribute("continue");
    const std::string strWidth = attribute("videowidth");
    const std::string strHeight = attribute("videoheight");
    const std::string strDuration = attribute("duration");
    const std::string strBandwidth = attribute("kbps");
    const std::string strNoVideo = attribute("novideo");
    const std::string strStorage = attribute("storage");

    const struct {
        const char* name;
        int type;
    } kPaddings[] = {{"loadvideomd5", 0}, {"onlyaudiomd5", 1}};
    for (const auto& padding : kPaddings) {
        std::string value = attribute(padding.name);
        if (value.empty()) {
            continue;
        }
        int length = 0;
        std::string md5;
        if (ParsePaddingVideoInfo(value, length, md5) == RV_OK) {
            // The lock covers only the append, not the parsing or the sink call below.
            CLockObjT<CMutexWrapper> lock(m_paddingMutex);
            m_vecPaddingVideo.push_back({length, md5, padding.type});
        }
        RV_LOG_INFO_THIS(padding.name << ":" << value << " length: " << length << " md5: " << md5);
    }

    if (m_pSink) {
        CRecordInfo info;
        info.strStarttime = strStarttime;
        info.strDuration = strDuration;
        info.strStorage = strStorage;
        m_pSink->OnRecordInfo(info);
    }
    m_strNoVideo = strNoVideo;
    // A missing size becomes 0. This is the size HandleData reports when a screen share stops,
    // unless a video size record has replaced it.
    m_dwWidth = static_cast<DWORD>(std::atoll(strWidth.c_str()));
    m_dwHeight = static_cast<DWORD>(std::atoll(strHeight.c_str()));
    // An out-of-range length or rate is taken as missing.
    m_dwTotalTime = 0;
    // Seconds to milliseconds: "3.2" becomes 3200. The added half makes dropping the fraction
    // round to the nearest millisecond.
    ToDwordIfInRange(std::atof(strDuration.c_str()) * 1000 + 0.5, m_dwTotalTime);

    if (!m_bLocalFile) {
        if (strM3u8Path.empty() && strM3u8AudioOnlyPath.empty()) {
            m_bUseFlv = TRUE;
        } else {
            // Only the exact text "false" rules the playlists out; a missing "continue" doesn't.
            m_bUseFlv = IsOldRecording(strStarttime) || strContinue == "false" ? TRUE : FALSE;
        }
        // The playlist has to fit the mode: an audio-only player given just the "hls" path falls
        // back to FLV.
        if (!m_bUseFlv && (m_bAudioOnly ? strM3u8AudioOnlyPath.empty() : strM3u8Path.empty())) {
            m_bUseFlv = TRUE;
        }
        RV_LOG_INFO_THIS("Parse RecordXml success m_bAudioOnly="
                         << m_bAudioOnly << ",strM3u8Path=" << strM3u8Path
                         << ",strM3u8AudioOnlyPath=" << strM3u8AudioOnlyPath << ",strM3u8VodConv=" << strVodConv
                         << ",strStarttime=" << strStarttime << ",strContinue=" << strContinue
                         << ",strWidth=" << strWidth << ",strHeight=" << strHeight << ",strDuration=" << strDuration
                         << ",strBandwidth=" << strBandwidth << ",strNoVideo=" << strNoVideo
                         << ",mode use=" << (m_bUseFlv ? "flv" : "hls") << ",bComplete=" << bComplete
                         << ",m_dwCurUrlIndex=" << m_dwCurUrlIndex
                         << ",m_vectorBaseUrl.size=" << m_vectorBaseUrl.size());
        // Comes after the log line above, so "mode use" there shows the choice before this
        // override.
        if (m_bForceFlv) {
            m_bUseFlv = TRUE;
        }
        DWORD dwBandwidth = 0;
        if (!m_bUseFlv) {
            // The address that delivered the record XML goes first.
            if (m_bEnableCdn && m_dwCurUrlIndex != 0 && m_dwCurUrlIndex < m_vectorBaseUrl.size()) {
                // With addresses A, B, C and index 2 the list becomes C, B, A. The index has to
                // return to 0 with the swap, or it would point at A.
                std::swap(m_vectorBaseUrl[0], m_vectorBaseUrl[m_dwCurUrlIndex]);
                m_dwCurUrlIndex = 0;
            } else if (!m_bEnableCdn && m_vectorBaseUrl.size() > 1) {
                m_vectorBaseUrl.resize(1);
            }
            ToDwordIfInRange(std::atof(strBandwidth.c_str()) * 1000, dwBandwidth);
            if (dwBandwidth == 0) {
                dwBandwidth = kDefaultBandwidth;
            }
        }
        // Needs the address order and the bandwidth settled above; for FLV the bandwidth stays 0.
        const int rv = CreateOnlineReader(strXml, bComplete, strM3u8Path, strM3u8AudioOnlyPath, dwBandwidth);
        if (rv != RV_OK) {
            return rv;
        }
    }
    // Report adds to the played time from these zeros and measures elapsed time from this tick, so
    // both start once the reader exists.
    m_dwLastReportPos = m_dwPlayedTime = 0;
    m_dwStartTick = get_tick_count();
    RV_LOG_INFO_THIS("m_dwWidth=" << m_dwWidth << ",m_dwHeight=" << m_dwHeight << ",m_dwTotalTime=" << m_dwTotalTime);
    return RV_OK;
}

// Rebuilds m_vectorBaseUrl so that the same path is tried on every listed root, the root of
// strBaseUrl first. With roots A/ and B/ and the base B/x/, the result is B/x/, A/x/. On failure
// the present list stays as it was.
void COfflinePlay::ParseCdnList(const std::string& strCdnList, const std::string& strBaseUrl)
{
    if (strCdnList.empty() || strBaseUrl.empty()) {
        return;
    }
    cJSON* root = cJSON_Parse(strCdnList.c_str());
    if (!root || !cJSON_IsArray(root)) {
        RV_LOG_WARN_THIS("error root=" << static_cast<const void*>(root) << ", type=" << (root ? root->type : -1));
        // cJSON_Delete accepts null, so this serves both a failed parse and a root that is not an
        // array.
        cJSON_Delete(root);
        return;
    }
    std::vector<std::string> roots;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, root)
    {
        const cJSON* cdn = cJSON_GetObjectItemCaseSensitive(element, "cdn");
        // A bad entry is skipped without giving up the rest of the list.
        if (!cJSON_IsString(cdn) || !cdn->valuestring || !*cdn->valuestring) {
            continue;
        }
        std::string address = cdn->valuestring;
        // The closing slash keeps root "cdn1" from matching a base that begins with "cdn10/", and
        // lets the root and path be joined directly.
        if (address.back() != '/') {
            address += '/';
        }
        // Converted before the comparison below, so strBaseUrl is matched against this form of the
        // root.
        const std::string http = HttpFromHttps(address);
        if (http != address) {
            RV_LOG_WARN_THIS("convert https to http strCdn=" << http);
        }
        roots.push_back(http);
    }
    // The roots are copies by now; the valuestring pointers end with the tree.
    cJSON_Delete(root);

    std::string path;
    bool matched = false;
    for (size_t i = 0; i < roots.size(); ++i) {
        if (strBaseUrl.compare(0, roots[i].size(), roots[i]) == 0) {
            path = strBaseUrl.substr(roots[i].size());
            // Copied first, because the erase destroys or overwrites the element. The loop must
            // then end, as the indexes have shifted.
            const std::string first = roots[i];
            roots.erase(roots.begin() + static_cast<long>(i));
            roots.insert(roots.begin(), first);
            matched = true;
            break;
        }
    }
    // A base equal to a root leaves no path and counts as no match.
    if (!matched || path.empty()) {
        RV_LOG_WARN_THIS("error ,There is not a match with cdn list and baseurl,strBaseUrl=" << strBaseUrl);
        return;
    }
    m_vectorBaseUrl.clear();
    std::ostringstream list;
    list << "[";
    for (const std::string& cdnRoot : roots) {
        m_vectorBaseUrl.push_back(cdnRoot + path);
        list << m_vectorBaseUrl.back() << ",";
    }
    list << "]";
    RV_LOG_INFO_THIS("strBaseUrlList=" << list.str());
}
