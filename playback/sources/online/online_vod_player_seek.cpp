// The online reader's seeks (the key-frame group that shows the picture at
// the target goes out in one batch) and its page look-ups.
#include "base/log_wrapper.h"
#include "playback/sources/online/online_vod_player.h"

// Moves playback to another time: Skip and SkipByGetGroupVideo leave a pause first and end in
// Skip_i, which drops the reader state and calls Play for the new place. For a target other than 0
// it then sets m_dwSeekTimeStamp and runs SeekAV, which reads tags up to the target and hands the
// sink the last key-frame group as one list. m_pPendingTag holds the tag that ended that reading.
// The two page look-ups at the end answer from m_xmlReader.
int COnlineVodPlayer::Skip(DWORD dwTimeStamp, DWORD& dwRealTimeStamp)
{
    if (m_ps == PS_PAUSE) {
        RV_LOG_INFO_THIS("COnlineVodPlayer::Skip, in pause, resume it first");
        Pause(FALSE);
    }
    return Skip_i(dwTimeStamp, dwRealTimeStamp);
}

int COnlineVodPlayer::SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealTimeStamp,
                                          std::list<CFlvData>& /*listData*/)
{
    if (m_ps == PS_PAUSE) {
        RV_LOG_INFO_THIS("COnlineVodPlayer::SkipByGetGroupVideo, in pause, resume it first");
        Pause(FALSE);
    }
    return Skip_i(dwTimeStamp, dwRealTimeStamp);
}

int COnlineVodPlayer::Skip_i(DWORD dwTimeStamp, DWORD& dwRealTimeStamp)
{
    // The caller gets the requested time back in every case, even when Play fails later or the
    // target lies past the end.
    dwRealTimeStamp = dwTimeStamp;
    m_shownAtSeek.Clear();
    m_reader.reset();
    m_pPendingTag = nullptr;
    m_dwEndTime = kAllOnes;
    m_dwLastTagTimeStamp = 0;
    m_dwHandedTime = 0;
    // Copied before the member is cleared, because Play below still needs the old name.
    const std::string awaited = m_strDownloadFLV;
    m_strDownloadFLV.clear();
    const DWORD total = m_xmlReader.GetTotalTimeStamp();
    // A target equal to the total already counts as the end: with a total of 60000, 60000 arms the
    // end timer and returns success without calling Play, while 59999 goes on.
    if (dwTimeStamp >= total) {
        m_timerEnd.Schedule(this, CTimeValueWrapper(0.0), 1);
        RV_LOG_WARN_THIS("COnlineVodPlayer::Skip_i,seek too big,dwTimeStamp=" << dwTimeStamp << ", total=" << total);
        return RV_OK;
    }
    // Every file may be asked for again from the place sought.
    AskForSideFilesAgain();
    m_pageTries.Restart();
    std::string page;
    if (RV_SUCCEEDED(m_xmlReader.GetLastPage(dwTimeStamp, page))) {
        m_listPageFile.push_back(page);
    }
    const int rv = Play(dwTimeStamp, awaited, TRUE);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // SeekAV takes 0 to mean that no seek is pending, so a target of 0 skips it. Its result is not
    // passed on: when it fails, m_dwSeekTimeStamp stays set and Skip_i still returns RV_OK.
    if (dwTimeStamp != 0) {
        m_dwSeekTimeStamp = dwTimeStamp;
        SeekAV();
    }
    m_pCurDataItem = nullptr;
    m_xmlReader.SetDataItemTimeStamp(dwTimeStamp, m_pCurDataItem);
    if (m_pCurDataItem) {
        RV_LOG_INFO_THIS("COnlineVodPlayer::Skip_i,timestamp=" << dwTimeStamp << ",last page=" << page
                                                               << ",data timestamp=" << m_pCurDataItem->m_dwStart
                                                               << ",type="
                                                               << (m_pCurDataItem->m_pData
                                                                       ? m_pCurDataItem->m_pData->m_dwType
                                                                       : DATA_NONE)
                                                               << ",url" << m_pCurDataItem->m_strContent);
    }
    return RV_OK;
}

// Gathers the video from the last key frame before the target, since the picture there cannot be
// decoded without it, and sends it in one OnPackage call.
int COnlineVodPlayer::SeekAV()
{
    const DWORD target = m_dwSeekTimeStamp;
    if (target == 0 || !m_reader) {
        return RV_OK;
    }
    std::list<CFlvData> list;
    CSmartPointer<CKVFlvTag> configure;
    bool videoSeen = false;
    // For the log only: 0 until a configuration or key frame is kept, 1 after either, 2 for a key
    // frame with its configuration in front.
    int groupKind = 0;
    int rv = RV_OK;
    m_pPendingTag = nullptr;
    for (;;) {
        CSmartPointer<CKVFlvTag> tag;
        rv = ReadTag(tag);
        // A read that succeeds without a tag ends the loop as a failure, as the code below
        // dereferences the tag.
        if (RV_SUCCEEDED(rv) && !tag.Get()) {
            rv = RV_ERROR_FAILURE;
        }
        if (RV_FAILED(rv)) {
            break;
        }
        const DWORD time = tag->GetTimeStampAll();
        if (tag->GetTagType() == TAG_TYPE_AUDIO) {
            if (m_strAACConfigure.empty() && m_xmlReader.GetAudioType() == FLV_SOUND_AAC) {
                // Only to learn the AAC configuration.
                const BOOL adts = m_bAddAdtsHeader;
                // Assign runs with the flag forced on and its output is thrown away; the old value
                // is put back so that later tags are not affected.
                m_bAddAdtsHeader = TRUE;
                CFlvData dropped;
                Assign(dropped, *tag.Get());
                m_bAddAdtsHeader = adts;
            }
            // Audio ends the scan only while no video was seen. With target 5000 and video already
            // read, audio at 5010 is dropped and the scan runs on to the first video tag at 5000
            // or later.
            if (!videoSeen && time >= target) {
                m_pPendingTag = tag;
                break;
            }
            continue;
        }
        if (tag->GetTagType() != TAG_TYPE_VIDEO) {
            continue;
        }
        videoSeen = true;
        if (time >= target) {
            m_pPendingTag = tag;
            break;
        }
        CFlvData data;
        if (RV_FAILED(Assign(data, *tag.Get()))) {
            continue;
        }
        // Frames from before the target take its time: those at 4000 and 4040 both go out as 5000
        // for a target of 5000.
        data.m_dwTimeStamp = target;
        if (data.m_TagType == TAG_TYPE_AVC_CONFIG) {
            groupKind = 1;
            configure = tag;
            list.push_back(std::move(data));
        } else if (data.m_TagType == TAG_TYPE_AVC_KEY_FRAME) {
            groupKind = 1;
            // A key frame needs nothing decoded before it, so the older group goes. That also
            // drops the configuration, which is why its tag is kept apart and converted again to
            // stand in front.
            list.clear();
            CFlvData header;
            if (configure.Get() && RV_SUCCEEDED(Assign(header, *configure.Get()))) {
                list.push_back(std::move(header));
                groupKind = 2;
            }
            list.push_back(std::move(data));
        } else {
            list.push_back(std::move(data));
        }
    }
    // At the end of the file the group gathered so far still goes out; any other failure returns
    // with the seek still pending.
    if (RV_FAILED(rv) && !m_reader->IsFinish()) {
        return rv;
    }
    // The first tag at or after the target shows with the group; one after
    // a stretch without media waits for its time.
    if (m_pPendingTag.Get() && !CTagTimeline::ResumesAfterStretch(m_pPendingTag->GetTimeStampAll(), target)) {
        CFlvData data;
        if (RV_SUCCEEDED(Assign(data, *m_pPendingTag.Get()))) {
            data.m_dwTimeStamp = target;
            list.push_back(std::move(data));
        }
        // Cleared even when Assign failed, so the tag is not handed out again.
        m_pPendingTag = nullptr;
    }
    if (!list.empty() && m_pSink) {
        m_pSink->OnPackage(list);
    }
    m_dwOffsetTimeStamp = target;
    // Marks the seek as done, also when the list was empty or there is no sink.
    m_dwSeekTimeStamp = 0;
    RV_LOG_INFO_THIS("COnlineVodPlayer::SeekAV,m_dwOffsetTimeStamp=" << m_dwOffsetTimeStamp
                                                                     << ",nGetType=" << groupKind);
    return RV_OK;
}

// Appends to listData without clearing it, and each layout keeps its own start time.
int COnlineVodPlayer::GetPageAnnoByTimeStamp(DWORD dwTimeStamp, std::list<CFlvData>& listData)
{
    std::list<CDataTimeStampPair*> layouts;
    m_xmlReader.GetCurLayoutSetList(layouts, dwTimeStamp);
    for (const CDataTimeStampPair* item : layouts) {
        listData.emplace_back(item->m_pData, item->m_dwStart);
    }
    // The page in force comes through the event cursor once its file is
    // here; the layout comes now, and the cursor passes it over.
    if (!layouts.empty()) {
        m_shownAtSeek.Shown(dwTimeStamp, false);
    }
    return RV_OK;
}

int COnlineVodPlayer::GetPageTimestampIndex(const CDocumentPageInfo*& pInfo, DWORD& dwCount)
{
    RV_LOG_INFO_THIS("COnlineVodPlayer::GetPageTimestampIndex");
    // The index is rebuilt on every call, before it is read.
    m_pageIndex.Build(m_xmlReader);
    m_pageIndex.Get(pInfo, dwCount);
    RV_LOG_INFO_THIS("COnlineVodPlayer::GetPageTimestampIndex END");
    return RV_OK;
}
