// The HLS reader's record index: reading it once it is cached, the page
// index for the sink, the files the index's events need (pages on the data
// request, annotation and chat on the other), and the two page queries.
#include <algorithm>
#include <sstream>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "playback/reader/sound_lead.h"
#include "playback/sources/hls/hls_player.h"

namespace {

// Before anything played, the page files of this first stretch are queued.
constexpr DWORD kFirstFilesMs = 10000;

void AppendOnce(std::list<std::string>& list, const std::string& name)
{
    if (std::find(list.begin(), list.end(), name) == list.end()) {
        list.push_back(name);
    }
}

}  // namespace

int CHlsPlayer::ProsseRecordXml(const std::string& strFileName)
{
    RV_LOG_INFO_THIS("begin strFileName==" << strFileName
                                           << ", m_bPlayInDownload=" << static_cast<int>(m_bPlayInDownload));
    std::string path;
    int rv = CachePath(strFileName, path) ? RV_OK : RV_ERROR_INVALID_ARG;
    if (RV_SUCCEEDED(rv)) {
        rv = m_xmlReader.Parse(path, TRUE, m_bDocBySWF, m_bHaveRecordID);
    }
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("parse xml file failed,file=" << strFileName);
        return rv;
    }
    m_xmlReader.GetChatFile(m_strChatFile);
    m_xmlReader.GetAnnoFile(m_strAnnoFile);
    RV_LOG_INFO_THIS("ChatFile=" << m_strChatFile << ", AnnoInFile=" << m_strAnnoFile);
    if (m_bHaveRecordID && m_xmlReader.IsHaveNoChatWithRecord()) {
        const CVodChatInfo* info = GetChatDownloadInfo();
        m_pVodChat = new CVodChat;
        m_pVodChat->Init(info->m_strURL, m_strRecordID, info->m_llUserID, info->m_llSiteID,
                         m_strCachePath + "chat.xml", m_xmlReader.GetStartTime(), m_xmlReader.GetEndTime(), this);
    }
    DWORD count = 0;
    const CDocumentPageInfo* index = nullptr;
    m_pageIndex.Build(m_xmlReader);
    m_pageIndex.Get(index, count);
    if (m_pSink && count != 0) {
        m_pSink->OnDocIndex(index, count);
    }
    const DWORD first = m_dwLastTagTime != 0 ? m_dwLastTagTime : kFirstFilesMs;
    std::string text;
    GetPageURL(0, first, text);
    m_bRecordXmlOK = 1;
    // A seek that came before the index showed no layout: the one in force
    // at its place comes now, the page in force with the event cursor.
    if (m_dwStartSeekTime != kNone && !m_shownAtSeek.IsShown()) {
        std::list<CFlvData> layouts;
        GetPageAnnoByTimeStamp(m_dwStartSeekTime, layouts);
        if (!layouts.empty() && m_pSink) {
            m_pSink->OnPackage(layouts);
        }
    }
    const DWORD total = GetTotalTimeByHls(m_bAudioOnly);
    const bool ready = m_bAudioOnly ? m_bM3u8AudioOnlyOK : m_bM3u8OK;
    if (m_dwStartSeekTime != kNone && (ready || m_dwStartSeekTime < total)) {
        RV_LOG_INFO_THIS("start seek time=" << m_dwStartSeekTime);
        DWORD reached = 0;
        Skip_i(m_dwStartSeekTime, reached, nullptr, true);
        m_dwStartSeekTime = kNone;
    }
    RV_LOG_INFO_THIS("end current data list==" << text << ", dwTime=" << first);
    return RV_OK;
}

void CHlsPlayer::OnChatGetEnd(const std::string& strChatFile)
{
    OnIndexFileArrival(strChatFile);
}

void CHlsPlayer::OnIndexFileArrival(const std::string& strPath)
{
    if (!m_xmlReader.IsNotifyFile(strPath)) {
        return;
    }
    // Its annotations that play has not passed and its chat lines since the
    // seek come in their turn, the held event among them; nothing handed out
    // comes again.
    // Play has come as far as the media handed over, less the sound lead.
    m_xmlReader.NotifyFileDownload(strPath, LeadBehind(m_dwLastTagTime, m_nSpeed), m_pCurDataItem);
}

void CHlsPlayer::GetPageURL(DWORD dwStart, DWORD dwEnd, std::string& strText)
{
    std::list<std::string> names;
    m_xmlReader.GetPageURL(names, dwStart, dwEnd);
    for (const std::string& name : names) {
        if (name == m_strCurDownloadDataFile || name == m_strCurDownloadOtherFile || m_pageTries.Resting(name)) {
            continue;
        }
        if (!IsSafeRelativePath(name)) {
            RV_LOG_WARN_THIS("refused file name=" << name);
            continue;
        }
        AppendOnce(name == m_strAnnoFile || name == m_strChatFile ? m_downloads_other : m_downloads, name);
    }
    std::ostringstream text;
    text << "[data:";
    for (const std::string& name : m_downloads) {
        text << name << ",";
    }
    text << "] [other:";
    for (const std::string& name : m_downloads_other) {
        text << name << ",";
    }
    text << "]";
    strText = text.str();
}

bool CHlsPlayer::AwaitPageFile(const CDataTimeStampPair& dt)
{
    const std::string& name = dt.m_strContent;
    // Past the end only for a while: nothing else is left to play.
    if (m_dwEndTick != kNone && get_tick_count() - m_dwEndTick >= kLastPagesWaitMs) {
        RV_LOG_WARN_THIS("play ended and the file did not come, ignore it file=" << name);
        return false;
    }
    m_pageTries.Await(&dt, name);
    if (m_pageTries.PassOver(&dt)) {
        RV_LOG_WARN_THIS("file cannot be had, its event passed over, file=" << name << ", time=" << dt.m_dwStart);
        // One that could not be kept was said as it came.
        const auto fault = m_fileFaults.find(name);
        if (fault != m_fileFaults.end()) {
            SayFault(name, fault->second);
        }
        return false;
    }
    if (name != m_strCurDownloadDataFile) {
        m_downloads.remove(name);
        m_downloads.push_front(name);
    }
    return true;
}

void CHlsPlayer::AskForSideFilesAgain(const CDataTimeStampPair* pPage)
{
    if (pPage && pPage == m_pSidesAskedAt) {
        return;
    }
    m_pSidesAskedAt = pPage;
    for (const std::string& name : m_pageTries.RenewSideFiles(m_xmlReader)) {
        AppendOnce(m_downloads_other, name);
    }
}

int CHlsPlayer::GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwNum)
{
    RV_LOG_INFO_THIS("START");
    m_pageIndex.Build(m_xmlReader);
    m_pageIndex.Get(pInfo, dwNum);
    RV_LOG_INFO_THIS("END");
    return RV_OK;
}

int CHlsPlayer::GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& list)
{
    std::list<CDataTimeStampPair*> items;
    m_xmlReader.GetCurLayoutSetList(items, dwTimeStamp);
    for (const CDataTimeStampPair* item : items) {
        if (!item) {
            break;
        }
        list.push_back(CFlvData(item->m_pData, item->m_dwStart));
    }
    // The page in force comes through the event cursor once its file is
    // here; the layout comes now, and the cursor passes it over.
    if (!items.empty()) {
        m_shownAtSeek.Shown(dwTimeStamp, false);
    }
    return RV_OK;
}
