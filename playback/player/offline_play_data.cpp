// The recorded-session player's data events: documents and pages (with
// their content files), annotations, animations, screen shares, video
// sizes, layouts, chat, broadcasts and cached page blocks.
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "base/xml.h"
#include "playback/cache/file_data.h"
#include "playback/player/offline_play.h"
#include "playback/reader/data_info.h"

namespace {

// Numbers the page content files of every player of the process.
std::atomic<unsigned> g_pageFileCounter{0};

// A document action is one module with its parameters; deeper is no action.
constexpr unsigned int kMaxActionDepth = 16;

}  // namespace

void COfflinePlay::OnDocIndex(const CDocumentPageInfo* pInfo, DWORD dwDocNum)
{
    RV_LOG_INFO_THIS("dwDocNum=" << dwDocNum);
    if (m_pSink) {
        m_pSink->OnDocIndex(pInfo, static_cast<int>(dwDocNum));
    }
}

// Runs for a data unit that OnPackage_i delivers: cached page blocks at once, other events when
// the clock has reached them. Without a sink nothing is kept either, not even the document ID or a
// cached block. `share` is null unless the record is a CASStartData, so the cases that read sizes
// test it first.
void COfflinePlay::HandleData(DWORD dwTimeStamp, const std::string& strData, CDataInfo* pInfo)
{
    if (!pInfo || !m_pSink) {
        return;
    }
    const auto* share = dynamic_cast<const CASStartData*>(pInfo);
    switch (pInfo->m_dwType) {
    case DATA_DOCUMENT:
        // Pages carry only their own ID; OnPageData pairs it with this one, so a document record
        // has to come before its pages.
        m_dwLastDocID = pInfo->m_dwID;
        RV_LOG_INFO_THIS("m_dwLastDocID=" << m_dwLastDocID);
        break;
    case DATA_PAGE:
        OnPageData(dwTimeStamp, strData, pInfo);
        break;
    case DATA_ANNOTATION:
        m_pSink->OnAnnotaion(dwTimeStamp, pInfo->m_strInfo.c_str());
        break;
    case DATA_ACTION:
        OnDocumentAction(pInfo->m_strInfo);
        break;
    case DATA_AS_START:
        if (share) {
            // While this is set, DATA_VIDEO_PARAM leaves m_dwWidth and m_dwHeight alone, so that
            // DATA_AS_STOP can go back to the size from before the share.
            m_bScreenShare = TRUE;
            m_pSink->OnVideoParam(dwTimeStamp, share->m_dwHeight, share->m_dwWidth, 0);
            // Cancels a size still waiting in OnPackage_i, which would otherwise replace the
            // share's size up to a second later.
            m_dwLastOnVideoParamTime = 0;
            RV_LOG_INFO_THIS("DATA_AS_START OnVideoParam dwTimeStamp=" << dwTimeStamp << ", Width="
                                                                       << share->m_dwWidth
                                                                       << ", Height=" << share->m_dwHeight);
        }
        break;
    case DATA_AS_STOP:
        m_bScreenShare = FALSE;
        m_pSink->OnVideoParam(dwTimeStamp, m_dwHeight, m_dwWidth, 0);
        m_dwLastOnVideoParamTime = 0;
        RV_LOG_INFO_THIS("DATA_AS_STOP OnVideoParam dwTimeStamp=" << dwTimeStamp << ", Width=" << m_dwWidth
                                                                  << ", Height=" << m_dwHeight);
        break;
    case DATA_VIDEO_PARAM:
        if (share) {
            // With 640x480 before a share, a 1280x720 record during it changes only the m_dwParam
            // pair, and the stop still reports 640x480.
            if (!m_bScreenShare) {
                m_dwWidth = share->m_dwWidth;
                m_dwHeight = share->m_dwHeight;
            }
            m_dwParamWidth = share->m_dwWidth;
            m_dwParamHeight = share->m_dwHeight;
            // The sink isn't told here: OnPackage_i reports the size with the first units it
            // handles more than 1000 ms after this tick. Another record before then replaces the
            // size and starts the wait again.
            m_dwLastOnVideoParamTime = get_tick_count();
            RV_LOG_INFO_THIS("DATA_VIDEO_PARAM OnVideoParam dwTimeStamp=" << dwTimeStamp << ", Width="
                                                                          << share->m_dwWidth
                                                                          << ", Height=" << share->m_dwHeight);
        }
        break;
    case DATA_LAYOUT:
        RV_LOG_INFO_THIS("DATA_LAYOUT layout data :type=" << pInfo->m_dwID << ",timestamp=" << dwTimeStamp);
        m_pSink->OnLayoutSet(dwTimeStamp, pInfo->m_dwID);
        break;
    case DATA_CHAT:
        // After a seek to 60000, a line of 59999 is dropped and one of 60000 is delivered.
        if (dwTimeStamp >= m_dwSeekTimeStamp) {
            m_pSink->OnChat(pInfo->m_strInfo.c_str());
        }
        break;
    case DATA_BROADCAST:
        RV_LOG_INFO_THIS("Get broadcast message:" << pInfo->m_strInfo);
        if (dwTimeStamp >= m_dwSeekTimeStamp) {
            m_pSink->OnBroadCast(pInfo->m_strInfo.c_str());
        }
        break;
    case DATA_CACHE:
        if (const auto* cache = dynamic_cast<const CCacheData*>(pInfo)) {
            // The key is file handle plus block ID, the same pair OnPageData looks up when the
            // page's time comes.
            m_mapPageCache.insert({CFB{cache->m_dwFileHandle, pInfo->m_dwID}, pInfo->m_strInfo});
            RV_LOG_INFO_THIS("filehandle=" << cache->m_dwFileHandle << ",blockid=" << pInfo->m_dwID
                                           << ", info=" << pInfo->m_strInfo.size());
        }
        break;
    default:
        break;
    }
}

// Takes the page's bytes from the cached block first, then from the unit's payload, then from the
// record's own text. A local recording has only the first source: without a cached block the page
// is skipped, its animation step included.
void COfflinePlay::OnPageData(DWORD dwTimeStamp, const std::string& strData, CDataInfo* pInfo)
{
    const auto found = m_mapPageCache.find(CFB{m_dwLastDocID, pInfo->m_dwID});
    std::string page;
    if (found != m_mapPageCache.end()) {
        page = found->second;
    } else if (m_bLocalFile) {
        return;
    } else {
        page = strData.empty() ? pInfo->m_strInfo : strData;
    }
    RV_LOG_INFO_THIS("Page change,filehandle=" << m_dwLastDocID << ",block=" << pInfo->m_dwID
                                               << ", LENGTH=" << page.size() << ", dwTimeStamp=" << dwTimeStamp);
    // Leaves before a file number is used up or a content file written.
    if (m_dwLastDocID == 0) {
        return;
    }
    const auto* record = dynamic_cast<const CPageDataInfo*>(pInfo);
    // Each content file starts empty, inside the recording's own folder.
    std::string path;
    if (!m_strCachePath.empty()) {
        // No separator is added, so m_strCachePath has to end with one. The atomic counter gives
        // two players different names: one gets 1.xml, the other 2.xml.
        path = m_strCachePath + std::to_string(++g_pageFileCounter) + ".xml";
        const std::string xml = record ? record->m_strPageXml : std::string();
        if (xml.empty()) {
            // The temporary stream truncates and closes at once. Numbering starts again with the
            // process, so a file of that name may remain from an earlier run.
            std::ofstream(path, std::ios::binary | std::ios::trunc);
        } else {
            SaveFileData(path, xml);
        }
    }
    // `page` is a local string: the pointer is good only during this call. Without a cache folder
    // the path is empty, and without a page record the size is 0 by 0.
    m_pSink->OnPage(dwTimeStamp, reinterpret_cast<const BYTE*>(page.data()), static_cast<DWORD>(page.size()),
                    record ? record->m_dwWidth : 0, record ? record->m_dwHeight : 0, path);
    // Sent after OnPage, since the step belongs to the page just handed over; 0 means no step to
    // go to.
    if (record && record->m_wStep != 0) {
        RV_LOG_INFO_THIS("Page change document action,frameIdx=" << record->m_wStep << ",dwTimeStamp=" << dwTimeStamp);
        m_pSink->OnAnimation(record->m_wStep);
    }
}

// Expects a root such as <module name="document action"> holding <command frameIdx="3"/>, which
// ends in OnAnimation(3). The parser's result isn't looked at: text that yields no module is
// logged and dropped. m_pSink needs no test here because HandleData has made it.
void COfflinePlay::OnDocumentAction(const std::string& strInfo)
{
    MorvexLibrary::TiXmlDocument doc;
    MorvexLibrary::ParseXml(doc, strInfo, kMaxActionDepth);
    const MorvexLibrary::TiXmlElement* module = doc.FirstChildElement("module");
    if (!module) {
        RV_LOG_ERROR_THIS("wrong DATA_ACTION " << strInfo);
        return;
    }
    const char* name = module->Attribute("name");
    if (!name || std::string(name) != "document action") {
        RV_LOG_INFO_THIS("unknown DATA_ACTION " << (name ? name : ""));
        return;
    }
    const MorvexLibrary::TiXmlElement* command = module->FirstChildElement("command");
    if (!command) {
        return;
    }
    const char* frame = command->Attribute("frameIdx");
    RV_LOG_INFO_THIS("document action,frameIdx=" << (frame ? frame : ""));
    // A missing or non-numeric frameIdx gives step 0, which is still sent.
    m_pSink->OnAnimation(static_cast<DWORD>(std::atoi(frame ? frame : "0")));
}
