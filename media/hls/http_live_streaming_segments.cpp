// Segments of the segmenter: where one ends, how it is announced in the
// playlists, record-mode sub-playlists, old live files, ClearAV and Stop.
#include <cstdio>
#include <memory>

#include "base/json.h"
#include "base/log_wrapper.h"
#include "media/flv2ts_h264.h"
#include "media/hls/http_live_streaming.h"
#include "media/m3u8.h"
#include "media/ts_writer.h"

namespace {

// Differs from 0, which marks an empty segment, so a segment whose size is not known is still
// listed.
constexpr DWORD kUnknownSize = 0xFFFFFFFF;
// Live segment files stay this many segments beyond the window.
constexpr DWORD kKeptBeyondWindow = 100;
// Segments without a key frame before the key tracking gives up.
constexpr DWORD kKeylessSegments = 100;
// The entry type for which CM3U8::Save writes a discontinuity or, in split mode, starts the next
// sub-list.
constexpr int kDiscontinuity = 2;

}  // namespace

// Decides whether the segment ends at ts, in 90 kHz ticks. A live video segment of 10 s (900000
// ticks) gets early = 225000, so a key frame may end it from 7.5 s on, while any other frame ends
// it only at 10 s. In record mode a key frame may end it one second early.
void CHttpLiveStreaming::CheckSegment(LONGLONG ts, BYTE bKey, BYTE, BYTE bForce)
{
    // The first time stamp only opens the first segment; there is nothing to cut yet.
    if (!IsSet(m_llSegBeginTime)) {
        m_llSegBeginTime = ts;
        return;
    }
    const LONGLONG duration = m_llSegDuration;
    const bool video = !m_bNoVideo;
    // How early a key frame may end a segment.
    LONGLONG early = kOneSecond;
    if (IsLive() && video) {
        early = duration / 4;
        // With short live segments each key frame ends the segment whatever its length; other
        // frames wait for the full duration.
        if (m_bShortSeg) {
            early = 0;
            bForce = bForce || bKey;
        }
    }
    if (bForce || (video && (bKey || m_bShortSeg) && ts >= m_llSegBeginTime + duration - early) ||
        ts >= m_llSegBeginTime + duration) {
        // The key flag describes the segment that starts at ts, not the one that ends here.
        AddSegment(ts, bKey ? 1 : 0, FALSE);
    }
    // Stop ends the last segment at this time, and ClearAV measures the dropped span up to it.
    m_llLastCheckTime = ts;
}

// Ends a virtual segment: the writer stays in its file and the name carries the byte range. A
// range from 1880 to 3760 gives "start_1880-end_3760-", then the prefix, the kind and ".ts.ts",
// with size 1880. Without a writer name and size stay as they were; an empty range gives size 0
// and an empty name.
void CHttpLiveStreaming::CutByteRange(CTsWriter* writer, const char* kind, BYTE bStop, std::string& name,
                                      DWORD& size)
{
    if (!writer) {
        return;
    }
    // Must come before the cut, so that what the flush writes still falls into the last range.
    if (bStop) {
        writer->FlushAudio();
    }
    LONGLONG begin = 0;
    LONGLONG end = 0;
    writer->AddNewSeg(begin, end);
    if (writer == m_ts_writer.get()) {
        RV_ASSERT(end > begin);
    }
    size = static_cast<DWORD>(end - begin);
    name.clear();
    if (begin < end) {
        char text[64];
        snprintf(text, sizeof(text), "start_%lld-end_%lld-", begin, end);
        name = text + m_strTsFilePrex + kind + ".ts.ts";
    }
}

// Ends the current segment at ts and, unless bStop, opens the next one. nType belongs to the next
// segment: it is kept in m_nSegStartType and announced when that segment ends in turn. Once the
// main playlist is released the call does nothing.
void CHttpLiveStreaming::AddSegment(LONGLONG ts, int nType, BYTE bStop)
{
    if (!m_m3u8) {
        return;
    }
    CCacheFile segment;
    segment.m_strTsFile = m_strCurrentTsFileName;
    segment.m_strAudioTsFile = m_strCurrentTsFileNameAudioonly;
    segment.m_llBegin = m_llSegBeginTime;
    segment.m_llEnd = ts;
    segment.m_dwSegIndex = m_dwSegIndex;
    segment.m_nType = m_nSegStartType;
    DWORD videoSize = kUnknownSize;
    DWORD audioSize = kUnknownSize;
    // Byte ranges are cut now, delayed or not: the writers go on in one file.
    if (m_bVirtualSeg) {
        CutByteRange(m_ts_writer.get(), "", bStop, segment.m_strTsFile, videoSize);
        CutByteRange(m_audioOnlyTsWriter.get(), "audioonly", bStop, segment.m_strAudioTsFile, audioSize);
    }

    // With a delay, segments wait in the cache until the input is far enough ahead. With a delay
    // of 900000 and a front segment ending at 900000, the call with ts 1800000 announces it. As
    // more than one must be cached, at least one remains for the loop below, which needs a last
    // segment to carry the stop.
    if (m_dwDelay != 0) {
        m_cacheFiles.push_back(segment);
        if (m_cacheFiles.size() > 1 && ts >= m_cacheFiles.front().m_llEnd + m_dwDelay) {
            AnnounceOldestCached(FALSE);
        }
        // The rest is announced now: the playlists end with this call.
        while (bStop && !m_cacheFiles.empty()) {
            // Only the last cached segment carries the stop, because a playlist takes no addition
            // after its end.
            AnnounceOldestCached(m_cacheFiles.size() == 1);
        }
    } else {
        // Taken and cleared together, so the next segment collects its content flags from zero.
        const BYTE content = m_bySegContent;
        m_bySegContent = 0;
        // Read before the writers move to their next file below, while the lengths are still those
        // of the segment that ended.
        if (!m_bVirtualSeg) {
            videoSize = m_ts_writer ? m_ts_writer->GetFileLength() : kUnknownSize;
            audioSize = m_audioOnlyTsWriter ? m_audioOnlyTsWriter->GetFileLength() : kUnknownSize;
        }
        AddSegment(ts, segment.m_llBegin, segment.m_strTsFile, segment.m_strAudioTsFile, segment.m_dwSegIndex, bStop,
                   segment.m_nType, content, videoSize, audioSize);
    }

    if (bStop) {
        for (CTsWriter* writer : {m_ts_writer.get(), m_audioOnlyTsWriter.get()}) {
            if (writer) {
                writer->Stop();
            }
        }
    } else {
        // Advanced before the new names are made, the same order ClearAV keeps. Virtual segments
        // get their names when they are cut, so no file is opened for them here.
        ++m_dwSegIndex;
        if (!m_bVirtualSeg) {
            m_strCurrentTsFileName = SegmentFileName("");
            m_strCurrentTsFileNameAudioonly = SegmentFileName("audioonly");
            RV_LOG_INFO_THIS("dwTimeStamp=" << ts << ", filename=" << m_strCurrentTsFileName << ",nType=" << nType
                                            << ",m_strCurrentTsFileNameAudioonly="
                                            << m_strCurrentTsFileNameAudioonly << ",m_dwSegIndex=" << m_dwSegIndex);
            if (m_ts_writer) {
                m_ts_writer->AddNewSeg(m_strSavePath + m_strCurrentTsFileName);
            }
            if (m_audioOnlyTsWriter) {
                m_audioOnlyTsWriter->AddNewSeg(m_strSavePath + m_strCurrentTsFileNameAudioonly);
            }
        }
    }
    // The next segment begins exactly where this one ended, which leaves no gap in the time line.
    m_llSegBeginTime = ts;
    m_nSegStartType = nType;
}

// The cache must not be empty. Content 0 and unknown sizes are passed on, so a delayed segment
// neither moves the last key segment number nor counts as empty.
void CHttpLiveStreaming::AnnounceOldestCached(BOOL bStop)
{
    const CCacheFile oldest = m_cacheFiles.front();
    m_cacheFiles.pop_front();
    AddSegment(oldest.m_llEnd, oldest.m_llBegin, oldest.m_strTsFile, oldest.m_strAudioTsFile, oldest.m_dwSegIndex,
               bStop, oldest.m_nType, 0, kUnknownSize, kUnknownSize);
}

// Enters one finished segment in each playlist that exists: main, total, audio-only and low. A
// segment whose begin was never set is ignored, even with bStop.
void CHttpLiveStreaming::AddSegment(LONGLONG dwEndTime, LONGLONG dwBeginTime, const std::string& strFileName,
                                    const std::string& strAudioOnlyFile, DWORD dwSegIndex, BOOL bStop, int nType,
                                    BYTE bySegContent, DWORD dwVideoFileSize, DWORD dwAudioFileSize)
{
    if (!IsSet(dwBeginTime)) {
        return;
    }
    // This number goes into the playlists, where that of the oldest listed entry becomes the media
    // sequence, and it also picks the old file to remove.
    const DWORD number = dwSegIndex + m_dwSegBeginIndex;
    std::string url = strFileName;

    if (bySegContent >= kContentKey) {
        m_dwLastKeySegNum = number;
    }
    // With the last key in segment 50, number 151 is the first to give up. The 0 then stands for
    // no known key segment, which also keeps the warning from repeating.
    if (m_dwLastKeySegNum != 0 && number > m_dwLastKeySegNum + kKeylessSegments) {
        RV_LOG_WARN_THIS("CHttpLiveStreaming::AddSegment,too long have no key,m_dwLastKeySegNum="
                         << m_dwLastKeySegNum << ",m_dwSegBeginIndex=" << m_dwSegBeginIndex
                         << ",dwSegIndex=" << dwSegIndex);
        m_dwLastKeySegNum = 0;
    }
    // Short segments tell the server the last key segment: with key segment 5 the URL ends in
    // "?t=5", and in "?t=5&l=1" once the low list runs at its own rate.
    if (m_bShortSeg) {
        url += "?t=" + std::to_string(m_dwLastKeySegNum) + (m_lowM3u8 && m_bStartMultiRate ? "&l=1" : "");
    }

    // 90 ticks make a millisecond: 450000 ticks give 5.0 seconds.
    const double duration = (dwEndTime - dwBeginTime) / 90.0 / 1000.0;
    RV_LOG_INFO_THIS("strFileName=" << url << ", strAudioOnlyFile=" << strAudioOnlyFile << ",fDuration=" << duration
                                    << ",nType=" << nType << ",dwEndTime=" << dwEndTime
                                    << ",dwBeginTime=" << dwBeginTime << ",dwVideoFileSize=" << dwVideoFileSize
                                    << ",dwAudioFileSize=" << dwAudioFileSize);

    if (!IsLive()) {
        // The flag is used before it is set again below, so an over-long segment marks its
        // successor and not itself. With a segment duration of 900000 ticks, over-long means more
        // than 1350000.
        if (m_nNextSegType == kDiscontinuity && nType != kDiscontinuity) {
            nType = kDiscontinuity;
            m_nNextSegType = 0;
        }
        // The entry after an over-long segment follows a discontinuity.
        if ((dwEndTime - dwBeginTime) * 2 > m_llSegDuration * 3) {
            m_nNextSegType = kDiscontinuity;
        }
    }

    // An empty segment is left out, but on stop the call is still made with an empty URL, which
    // ends the list without adding an entry.
    if (dwVideoFileSize != 0 || bStop) {
        const std::string entry = dwVideoFileSize != 0 ? url : std::string();
        m_m3u8->AddMediaURL(entry, nType, bStop, number, duration, nullptr, std::string());
        if (m_totalM3u8) {
            m_totalM3u8->AddMediaURL(entry, nType, bStop, number, duration, nullptr, std::string());
        }
    }
    // A requested split takes effect after the current segment has been added, so that segment
    // closes the old list. A list without entries is simply kept in use. If the new list can't be
    // started the request stays set.
    if (!IsLive() && m_bNewM3u8) {
        if (m_m3u8->GetSegNum() > 0 && !StartNextSubPlaylist()) {
            return;
        }
        m_bNewM3u8 = FALSE;
    }
    // Read after the list was ended above, since the total is summed only when the list is saved.
    if (bStop && !IsLive()) {
        vecM3u8FileDuration.push_back(m_m3u8->GetTotalTime());
    }

    if (m_audioOnlyM3u8 && (dwAudioFileSize != 0 || bStop)) {
        m_audioOnlyM3u8->AddMediaURL(dwAudioFileSize != 0 ? strAudioOnlyFile : std::string(), nType, bStop, number,
                                     duration, nullptr, std::string());
    }
    if (m_lowM3u8) {
        // Before the second rate starts, the low list repeats the normal segments, query included;
        // afterwards it names the "low" files.
        if (m_bStartMultiRate) {
            m_lowM3u8->AddMediaURL("low" + strFileName, nType, bStop, number, duration, nullptr, std::string());
        } else if (dwVideoFileSize != 0) {
            m_lowM3u8->AddMediaURL(url, nType, bStop, number, duration, nullptr, std::string());
        }
    }

    // Each announcement removes one number. With window 5 and no begin offset, segment 106 removes
    // number 1. Testing the index first keeps the subtraction from wrapping below zero.
    if (IsLive() && !bStop && dwSegIndex > m_dwWindowSize + kKeptBeyondWindow) {
        RemoveOldSegments(number - m_dwWindowSize - kKeptBeyondWindow);
    }
}

// Ends the current record playlist, notes its length and opens the next. Lists are numbered from
// 1: after the first length is stored the vector holds one item, so the new list gets number 2.
// WriteRecordIndex relies on the same numbering.
bool CHttpLiveStreaming::StartNextSubPlaylist()
{
    m_m3u8->AddMediaURL(std::string(), 0, TRUE, 0, 0, nullptr, std::string());
    // Must follow the ending call, which saves the list and sums its time, and precede the reset,
    // which discards it.
    vecM3u8FileDuration.push_back(m_m3u8->GetTotalTime());
    const std::string name = m_strSavePath + m_strFilePrex + std::to_string(vecM3u8FileDuration.size() + 1) + ".m3u8";
    m_m3u8.reset(new CM3U8);
    // The duration is passed in whole seconds and must not come to 0, which would make Init read a
    // file instead of starting a list.
    const int rv = m_m3u8->Init(name, static_cast<DWORD>(m_llSegDuration / kOneSecond), 0, std::string(), FALSE);
    RV_LOG_INFO_THIS("Add a new m3u8 file strM3u8FileName=" << name << ",FirstAuidoTs=" << m_llFirstAudioTs
                                                            << ",FirstVideoTs=" << m_llFirstVideoTs);
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("CM3U8 Init Failure");
        return false;
    }
    return true;
}

void CHttpLiveStreaming::RemoveOldSegments(DWORD dwNumber)
{
    for (const char* kind : {"", "audioonly"}) {
        // Audio-only files are removed only while there is an audio-only playlist.
        if (*kind != '\0' && !m_audioOnlyM3u8) {
            continue;
        }
        const std::string path = m_strSavePath + m_strTsFilePrex + kind + std::to_string(dwNumber) + ".ts";
        remove(path.c_str());
        RV_LOG_INFO_THIS("remove file=" << path);
    }
}

// Drops all that is not yet announced and starts again at the oldest dropped segment. With 7 and 8
// cached and 9 being written, index 7 is used again from its old begin time, so the playlist
// numbers show no gap. With an empty cache only the current segment is restarted.
int CHttpLiveStreaming::ClearAV(DWORD)
{
    DWORD index = m_dwSegIndex;
    LONGLONG begin = m_llSegBeginTime;
    if (!m_cacheFiles.empty()) {
        index = m_cacheFiles.front().m_dwSegIndex;
        begin = m_cacheFiles.front().m_llBegin;
    }
    m_cacheFiles.clear();
    RV_LOG_INFO_THIS("m_dwSegIndex=" << m_dwSegIndex << ",dwIndex=" << index);
    m_dwSegIndex = index;
    m_strCurrentTsFileName = SegmentFileName("");
    m_strCurrentTsFileNameAudioonly = SegmentFileName("audioonly");

    if (m_ts_writer) {
        RV_LOG_INFO_THIS("filename=" << m_strCurrentTsFileName);
        OpenWriter(m_ts_writer, m_strSavePath + m_strCurrentTsFileName, !m_bAudioOnly);
    }
    if (m_audioOnlyTsWriter) {
        OpenWriter(m_audioOnlyTsWriter, m_strSavePath + m_strCurrentTsFileNameAudioonly, FALSE);
    }
    // The next input continues the time line where the dropped part began.
    if (IsSet(begin)) {
        // With the last input at 1800000 and the dropped part beginning at 900000, the pause grows
        // by 900000.
        m_dwPauseTime += m_llLastCheckTime - begin;
        m_llSegBeginTime = begin;
    }
    m_dwLastVideoTimeStamp = m_dwLastAudioTimeStamp = kUnsetTime;
    return RV_OK;
}

int CHttpLiveStreaming::Stop()
{
    // Comes first, as it still needs the playlists and writers released below. On a second Stop it
    // returns at once, and the emptied duration list keeps the index from being written again.
    AddSegment(m_llLastCheckTime, 0, TRUE);
    m_m3u8.reset();
    m_totalM3u8.reset();
    m_ts_writer.reset();
    m_flv2TsH264.reset();
    m_audioOnlyM3u8.reset();
    m_audioOnlyTsWriter.reset();
    m_lowM3u8.reset();
    if (!IsLive() && !vecM3u8FileDuration.empty()) {
        WriteRecordIndex();
    }
    vecM3u8FileDuration.clear();
    return RV_OK;
}

//   index = {"m3u8": [ {"duration": "<seconds %.3f>", "file": "<prefix><n>.m3u8"}, ... ]}
void CHttpLiveStreaming::WriteRecordIndex()
{
    RV_LOG_INFO_THIS("vecM3u8FileDuration size=" << vecM3u8FileDuration.size());
    // Names relative to the index, which lies beside the sub-playlists.
    const std::string prefix = m_strFilePrex.substr(m_strFilePrex.rfind('/') + 1);
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON* lists = cJSON_AddArrayToObject(root.get(), "m3u8");
    for (size_t i = 0; i < vecM3u8FileDuration.size() && lists; ++i) {
        char duration[32];
        snprintf(duration, sizeof(duration), "%.3f", vecM3u8FileDuration[i]);
        cJSON* item = cJSON_CreateObject();
        cJSON_AddStringToObject(item, "duration", duration);
        cJSON_AddStringToObject(item, "file", (prefix + std::to_string(i + 1) + ".m3u8").c_str());
        // The array takes ownership of the item, so deleting the root frees everything.
        cJSON_AddItemToArray(lists, item);
    }
    std::unique_ptr<char, void (*)(void*)> text(cJSON_Print(root.get()), cJSON_free);
    const std::string path = m_strSavePath + m_strFilePrex + ".json";
    // If printing failed the file is not opened, so an index already there is not truncated.
    FILE* fp = text ? fopen(path.c_str(), "w") : nullptr;
    if (!fp) {
        RV_LOG_ERROR_THIS("can't write the index=" << path);
        return;
    }
    fprintf(fp, "%s\n", text.get());
    fclose(fp);
}
