// Segment changes, the segment index and the deletion of old segments.
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "recorder/flv_recorder.h"
#include "rtmp/flv_writer.h"

namespace {

// What a writer without a file reports as its position.
constexpr DWORD kNoPosition = 0xFFFFFFFF;

const char* StatusText(int nFlag, bool last)
{
    if (!last || nFlag == CFLVRecorder::SEGMENT_CHANGE) {
        return "normal";
    }
    return nFlag == CFLVRecorder::SEGMENT_PAUSE ? "pause" : "stop";
}

}  // namespace

// A key lets the segment end after one second; without one it ends once m_dwSegDuration is
// reached. With a start of 5000 and a duration of 10000, a key at 6000 is enough, while other data
// waits until 15000.
BOOL CFLVRecorder::CanSaveAnotherFile(BOOL bKey) const
{
    return (bKey && m_dwLastTime >= m_dwFileStartTime + 1000) || m_dwLastTime >= m_dwFileStartTime + m_dwSegDuration;
}

// Closes the current segment, indexes it and, for SEGMENT_CHANGE, opens the next one. Any other
// flag leaves m_pWriter null, so a further call finds nothing to close.
void CFLVRecorder::SaveAnotherFile(BOOL& bKey, BOOL bNewStream, int nFlag)
{
    BOOL bRemoveAll = FALSE;
    if (m_pWriter != nullptr) {
        const DWORD size = m_pWriter->GetPos();
        m_pWriter->Finished();
        delete m_pWriter;
        m_pWriter = nullptr;
        // kNoPosition is not a size: added to the 32-bit total it would take one byte away.
        if (size != kNoPosition) {
            m_dwTotalSize += size;
        }
        // Must come before OpenSegment, since it takes the last entry of m_listFiles for the
        // segment just closed.
        SaveRecordIndex(bKey, nFlag, bRemoveAll, size);
    }
    if (nFlag == SEGMENT_CHANGE) {
        OpenSegment(bKey, bNewStream);
        if (bRemoveAll) {
            bKey = TRUE;
        }
    }
    RV_LOG_INFO_THIS("bKey=" << bKey << ", bNewStream=" << bNewStream
                             << ",filename=" << (m_listFiles.empty() ? "" : m_listFiles.back()->m_strName)
                             << ",nFlag=" << nFlag << ", total size=" << m_dwTotalSize
                             << ",m_dwLastTime=" << m_dwLastTime << ",m_pWriter=" << m_pWriter);
}

// Adds a list entry even when the file cannot be created, so the last entry still belongs to
// m_pWriter. The old writer must be gone by now, as m_pWriter is overwritten without being freed.
void CFLVRecorder::OpenSegment(BOOL bKey, BOOL bNewStream)
{
    // A player restarts its decoders at a new stream: do so at least every
    // half hour.
    if (bKey && !bNewStream && m_dwLastTime >= m_dwNewStreamTime + 1800000) {
        bNewStream = TRUE;
    }
    if (bNewStream) {
        m_dwNewStreamTime = m_dwLastTime;
    }
    char name[32];
    snprintf(name, sizeof(name), "record%u.flv", m_dwFileIndex++);
    m_pWriter = new CFlvWriter;
    if (RV_FAILED(m_pWriter->Init(m_strPath + name, 0, FALSE, CFlvWriter::LAYOUT_AUDIO_VIDEO))) {
        RV_LOG_WARN_THIS("cannot create " << m_strPath << name);
    }
    CCacheFileInfo* info = new CCacheFileInfo;
    info->m_strName = name;
    info->m_dwStartTime = m_dwLastTime;
    info->m_bKey = bKey;
    info->m_bNewStream = bNewStream;
    m_listFiles.push_back(info);
    m_dwFileStartTime = m_dwLastTime;
    // The flag is per file: AAC in an FLV file cannot be decoded without the configuration in that
    // same file.
    m_bAACConfigWritten = FALSE;
}

// Fills in the closed segment's duration and size, then decides through bRemoveAll whether the
// window held in m_listFiles ends here. Without m_dwMaxDelay the window is indexed at once; with
// it, finished windows wait in m_listBuffer.
void CFLVRecorder::SaveRecordIndex(BOOL bKey, int nFlag, BOOL& bRemoveAll, DWORD dwFileSize)
{
    if (m_listFiles.empty()) {
        RV_LOG_INFO_THIS("no save files");
        return;
    }
    CCacheFileInfo* closed = m_listFiles.back();
    closed->m_dwDuration = m_dwLastTime - closed->m_dwStartTime;
    // A segment whose file could not be made has no size to list.
    closed->m_bFailed = dwFileSize == kNoPosition;
    closed->m_dwFileSize = closed->m_bFailed ? 0 : dwFileSize;
    const CCacheFileInfo* first = m_listFiles.front();
    if (!first->m_bKey) {
        RV_ASSERT_FAILED("pInfo->m_bKey");
    }
    const DWORD windowStart = first->m_dwStartTime;
    // With a window start of 0 and a duration of 10000, a key closes the window from 10000 on and
    // any data from 20000 on; a pause or stop closes it at once.
    bRemoveAll = (bKey && m_dwLastTime >= windowStart + m_dwSegDuration) || nFlag != SEGMENT_CHANGE ||
                 m_dwLastTime >= windowStart + 2 * m_dwSegDuration;
    if (bRemoveAll) {
        m_dwLastRemoveallKeyTime = m_dwLastTime;
    }
    closed->m_bRemoveAll = bRemoveAll;

    std::list<std::string> saved;
    std::list<std::string> removed;
    if (m_dwMaxDelay == 0) {
        std::vector<CCacheFileInfo> records;
        for (const CCacheFileInfo* info : m_listFiles) {
            records.push_back(*info);
        }
        const BOOL written = WriteIndex(records, windowStart, nFlag);
        if (bRemoveAll) {
            m_listRemove.splice(m_listRemove.end(), m_listFiles);
        }
        if (written && m_pSink != nullptr) {
            m_pSink->OnRecordFiles({m_strRecordIndexFile}, {}, TRUE);
        }
    } else {
        if (bRemoveAll) {
            m_listBuffer.splice(m_listBuffer.end(), m_listFiles);
        }
        PublishBuffered(nFlag, saved);
    }
    RemoveOldSegments(removed);
    // A deletion is reported even when nothing was published with it: the
    // next call would not name it again.
    if (m_dwMaxDelay != 0 && (!saved.empty() || !removed.empty()) && m_pSink != nullptr) {
        m_pSink->OnRecordFiles(saved, removed, TRUE);
    }
}

void CFLVRecorder::PublishBuffered(int nFlag, std::list<std::string>& saved)
{
    if (m_listBuffer.empty()) {
        return;
    }
    const DWORD bufferStart = m_listBuffer.front()->m_dwStartTime;
    // With a delay of 30000 and a duration of 10000, a buffer starting at 0 is held up to 40000
    // and first listed after that. A pause or stop skips the wait.
    if (nFlag == SEGMENT_CHANGE && m_dwLastTime <= bufferStart + m_dwMaxDelay + m_dwSegDuration) {
        return;
    }
    // Only segments that are old enough are listed; what is published ends
    // at the last listed one that closed a window.
    std::vector<CCacheFileInfo> records;
    size_t published = 0;
    for (const CCacheFileInfo* info : m_listBuffer) {
        if (nFlag == SEGMENT_CHANGE && info->m_dwStartTime + m_dwMaxDelay + m_dwSegDuration >= m_dwLastTime) {
            break;
        }
        records.push_back(*info);
        // If windows end at segments 3 and 6 and five segments are old enough, five are listed but
        // only three leave the buffer; 4 and 5 are listed again next time.
        if (nFlag != SEGMENT_CHANGE || info->m_bRemoveAll) {
            published = records.size();
        }
    }
    if (WriteIndex(records, bufferStart, nFlag)) {
        saved.push_back(m_strRecordIndexFile);
    }
    auto end = m_listBuffer.begin();
    std::advance(end, published);
    m_listRemove.splice(m_listRemove.end(), m_listBuffer, m_listBuffer.begin(), end);
}

BOOL CFLVRecorder::WriteIndex(const std::vector<CCacheFileInfo>& records, DWORD dwTotalTime, int nFlag)
{
    // m_lastIndex is set before the file is touched, so it holds the new records even if the write
    // fails.
    m_lastIndex.m_dwTotalTime = dwTotalTime;
    m_lastIndex.m_records = records;
    const std::string text = IndexText(records, dwTotalTime, nFlag);
    const std::string path = m_strPath + m_strRecordIndexFile;
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr) {
        RV_LOG_WARN_THIS("cannot write " << path);
        return FALSE;
    }
    const bool whole = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed after a short write too; it also flushes, so
    // its failure counts as a failed write.
    return (fclose(file) == 0 && whole) ? TRUE : FALSE;
}

std::string CFLVRecorder::IndexText(const std::vector<CCacheFileInfo>& records, DWORD dwTotalTime, int nFlag) const
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
    text += "<recordfiles totaltime=\"" + std::to_string(dwTotalTime) + "\" segduration=\"" +
            std::to_string(m_dwSegDuration) + "\"";
    if (!m_strUrl.empty()) {
        text += " url=\"" + XmlAttribute(m_strUrl) + "\"";
        if (!m_strBackUrl.empty()) {
            text += " backurl=\"" + XmlAttribute(m_strBackUrl) + "\"";
        }
        text += " ";
    }
    text += ">";
    // The pause or stop goes on the last record listed.
    size_t last = records.size();
    for (size_t i = 0; i < records.size(); ++i) {
        // A failed record leaves last alone: if the third of three failed, the second carries the
        // status. If all failed, last stays at records.size() and matches none.
        last = records[i].m_bFailed ? last : i;
    }
    char line[512];
    for (size_t i = 0; i < records.size(); ++i) {
        const CCacheFileInfo& info = records[i];
        if (info.m_bFailed) {
            continue;
        }
        snprintf(line, sizeof(line),
                 "<record name=\"%s\" duration=\"%u\" newstream=\"%s\" status=\"%s\" filesize=\"%u\" />",
                 info.m_strName.c_str(), info.m_dwDuration, info.m_bNewStream ? "true" : "false",
                 StatusText(nFlag, i == last), info.m_dwFileSize);
        text += line;
    }
    return text + "</recordfiles>";
}

void CFLVRecorder::RemoveOldSegments(std::list<std::string>& removed)
{
    while (!m_listRemove.empty()) {
        CCacheFileInfo* info = m_listRemove.front();
        // Entries are in time order, so the first one still wanted ends the search. With
        // m_dwKeepSeconds at 60, no delay and a start of 10000, a segment goes at 70000.
        if (info->m_dwStartTime + m_dwKeepSeconds * 1000 + m_dwMaxDelay > m_dwLastTime) {
            return;
        }
        if (!info->m_bFailed) {
            const std::string path = m_strPath + info->m_strName;
            remove(path.c_str());
            RV_LOG_INFO_THIS("REMOVE FILE=" << path);
            removed.push_back(info->m_strName);
        }
        delete info;
        m_listRemove.pop_front();
    }
}

std::string CFLVRecorder::XmlAttribute(const std::string& text)
{
    std::string out;
    CUtilAPI::XMLSCEncode(text, out);
    return out;
}

// Splices move an entry from list to list, so it is in one list at a time and is freed once. The
// files on disk are left alone.
void CFLVRecorder::ClearLists()
{
    DeleteAll(m_listFiles);
    DeleteAll(m_listBuffer);
    DeleteAll(m_listRemove);
}

void CFLVRecorder::DeleteAll(FileList& files)
{
    for (CCacheFileInfo* info : files) {
        delete info;
    }
    files.clear();
}
