/*
 * Turns time-stamped audio frames, AVC packets and page events into FLV tags of the open segment,
 * and decides at media frames whether the next segment begins there. A media frame first moves the
 * recording time m_dwLastTime on, then may change the segment through SaveAnotherFile, and only
 * then is written, stamped with that time. Whether m_pWriter is set and whether m_dwPauseTimeStamp
 * is nonzero together tell recording, paused and idle apart, and Start, Stop, Pause and ClearAV
 * move between these states. The remaining setters keep flags and sizes that SaveVideoMeta writes
 * into the segment as XML.
 */
#include "recorder/flv_recorder.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "media/codec/adts_util.h"
#include "playback/reader/data_info.h"
#include "rtmp/amf.h"
#include "rtmp/flv_writer.h"

namespace {

constexpr DWORD kSegDuration = 2800;
constexpr DWORD kKeepSeconds = 5000;
// Audio this long after the last video means the camera went away; video
// this long after the last audio begins a new stream.
constexpr DWORD kNoVideoGap = 30000;
constexpr DWORD kNoAudioGap = 15000;
// Stands for "no audio to measure from" in m_dwLastAudioTime. It must be tested for before adding
// a gap, because the DWORD sum wraps: 0xFFFFFFFF + 15000 is 14999.
constexpr DWORD kNone = 0xFFFFFFFF;
const BYTE kAvcKeyHeader[] = {0x17, 0x01, 0x00, 0x00, 0x00};
const BYTE kAvcInterHeader[] = {0x27, 0x01, 0x00, 0x00, 0x00};
const BYTE kAvcConfigHeader[] = {0x17, 0x00, 0x00, 0x00, 0x00};

const char* TrueFalse(BOOL value)
{
    return value ? "true" : "false";
}

}  // namespace

// Stop returns early when nothing is being recorded and then leaves m_pAVCConfig alone, so a
// configuration stored outside a recording is freed here. After a real Stop the pointer is null
// and the delete does nothing.
CFLVRecorder::~CFLVRecorder()
{
    Stop();
    delete m_pAVCConfig;
}

int CFLVRecorder::Start(const std::string& strFileName, WORD wWidth, WORD wHeight, AudioPriority& audio,
                        DWORD /*dwSegDuration*/, DWORD dwMaxDelay, const std::string& strUrl,
                        const std::string& strBackUrl)
{
    if (strFileName.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    if (m_pWriter != nullptr) {
        return RV_ERROR_INVALID_STATE;
    }
    // The folder keeps its trailing slash because file names are appended directly:
    // "/live/7/index.xml" gives "/live/7/" and "index.xml". Without a slash, "cam" becomes a
    // prefix and the index is "camrecord.xml".
    const size_t slash = strFileName.rfind('/');
    if (slash == std::string::npos) {
        m_strPath = strFileName;
        m_strRecordIndexFile = "record.xml";
    } else {
        m_strPath = strFileName.substr(0, slash + 1);
        m_strRecordIndexFile = strFileName.substr(slash + 1);
    }
    const std::string fullName = m_strPath + m_strRecordIndexFile;
    RV_LOG_INFO_THIS("m_strPath=" << m_strPath << ", fullname=" << fullName << ",dwMaxDelay=" << dwMaxDelay);
    // An index left from an earlier recording is kept as ".bak". A POSIX rename replaces an
    // existing target, so one older index survives at most.
    if (CUtilAPI::IsFileExist(fullName)) {
        std::rename(fullName.c_str(), (fullName + ".bak").c_str());
    }
    m_dwSegDuration = kSegDuration;
    m_dwKeepSeconds = kKeepSeconds;

    // AAC tags carry a second header byte, where 1 marks a raw frame; WriteAACConfig puts 0 there
    // for the configuration. The fields are changed before GetAudioType reads them, so the header
    // byte agrees with what the caller gets back. A header length of 2 is also how RecordRawMP3
    // recognises AAC later.
    if (audio.soundFormat == FLV_SOUND_AAC) {
        audio.soundRate = FLV_SOUND_RATE_44K;
        audio.b8Bit = 0;
        audio.bMono = 0;
        m_nAudioHeaderLen = 2;
        m_abyAudioHeader[1] = 1;
    } else {
        m_nAudioHeaderLen = 1;
    }
    m_abyAudioHeader[0] = CKVFlvTag::GetAudioType(audio.soundFormat, audio.soundRate, audio.b8Bit, audio.bMono);

    m_dwVideoWidth = wWidth;
    m_dwVideoHeight = wHeight;
    m_dwAsWidth = m_dwAsHeight = 0;
    // Zero in m_dwStartTime means that the first time stamp is still to come, and zero in
    // m_dwPauseTimeStamp means not paused.
    m_dwStartTime = m_dwLastTime = m_dwNewStreamTime = 0;
    m_dwPauseTimeStamp = m_dwPauseTimeInterval = 0;
    m_bHasVideo = FALSE;
    m_dwFileStartTime = m_dwLastRemoveallKeyTime = m_dwLastVideoTime = 0;
    m_bAVCConfigChanged = FALSE;
    m_bAsMode = FALSE;
    m_dwTotalSize = 0;
    m_dwLastAudioTime = kNone;
    m_lastIndex = CListedIndex();
    // A recording started while another was paused begins afresh.
    ClearLists();

    // Seeded from the clock, so recordings begun in different seconds start from different
    // numbers.
    m_dwFileIndex = static_cast<DWORD>(time(nullptr));
    m_strUrl = strUrl;
    m_strBackUrl = strBackUrl;
    // The caller gives seconds while recording times are milliseconds: a delay of 30 is kept as
    // 30000.
    m_dwMaxDelay = dwMaxDelay * 1000;
    BOOL bKey = FALSE;
    // Opens the first segment. SaveAnotherFile takes bKey by reference and answers through it,
    // hence the local variable whose result is not needed here.
    SaveAnotherFile(bKey, FALSE, SEGMENT_CHANGE);
    return RV_OK;
}

// An open segment is closed through SaveAnotherFile, which also rewrites the index. During a pause
// no segment is open, so the index is written again from the records remembered in m_lastIndex.
// Both ways then drop the AVC configuration, so the next recording must be given one before its
// first frame.
int CFLVRecorder::Stop()
{
    if (m_pWriter != nullptr) {
        BOOL bKey = FALSE;
        SaveAnotherFile(bKey, FALSE, SEGMENT_STOP);
    } else if (m_dwPauseTimeStamp != 0) {
        // Paused: the last index says "pause"; turn it into the end.
        std::list<std::string> saved;
        if (WriteIndex(m_lastIndex.m_records, m_lastIndex.m_dwTotalTime, SEGMENT_STOP)) {
            saved.push_back(m_strRecordIndexFile);
        }
        std::list<std::string> removed;
        RemoveOldSegments(removed);
        // The sink hears of the end only if the index was really written.
        if (m_pSink != nullptr && !saved.empty()) {
            m_pSink->OnRecordFiles(saved, removed, TRUE);
        }
        m_dwPauseTimeStamp = 0;
    } else {
        return RV_ERROR_INVALID_STATE;
    }
    delete m_pAVCConfig;
    m_pAVCConfig = nullptr;
    ClearLists();
    RV_LOG_INFO_THIS("m_dwTotalSize=" << m_dwTotalSize << ", path=" << m_strPath);
    return RV_OK;
}

int CFLVRecorder::Pause(BOOL bPause)
{
    if (bPause) {
        RV_LOG_INFO_THIS("paused");
        if (m_dwPauseTimeStamp != 0) {
            RV_ASSERT_FAILED("m_dwPauseTimeStamp == 0");
            return RV_ERROR_INVALID_STATE;
        }
        // Nothing to pause: a later resume would open a segment nowhere.
        if (m_pWriter == nullptr) {
            RV_ASSERT_FAILED("m_pWriter");
            return RV_ERROR_INVALID_STATE;
        }
        // 0 means "not paused", so a tick count of 0 is taken as 1.
        const DWORD now = get_tick_count();
        m_dwPauseTimeStamp = now != 0 ? now : 1;
        BOOL bKey = FALSE;
        SaveAnotherFile(bKey, TRUE, SEGMENT_PAUSE);
        return RV_OK;
    }
    if (m_dwPauseTimeStamp == 0) {
        RV_ASSERT_FAILED("m_dwPauseTimeStamp != 0");
        return RV_ERROR_INVALID_STATE;
    }
    // Clearing the mark comes first because the Record methods refuse data while it is set. With
    // m_bHasVideo off, inter frames are refused until a key frame arrives, so the resumed video
    // starts at a point that can be decoded.
    m_dwPauseTimeStamp = 0;
    m_bHasVideo = FALSE;
    m_dwFileStartTime = m_dwLastTime;
    RV_LOG_INFO_THIS("resume,m_dwPauseTimeInterval=" << m_dwPauseTimeInterval << ",m_dwLastTime=" << m_dwLastTime);
    BOOL bKey = FALSE;
    SaveAnotherFile(bKey, TRUE, SEGMENT_CHANGE);
    return RV_OK;
}

// Time is wound back by counting the dropped stretch as pause. With m_dwLastTime at 20000 and the
// oldest waiting segment starting at 12000, the interval grows by 8000 and the time returns to
// 12000; a frame that would have been at 20040 then lands at 12040. With both lists empty nothing
// happens, and the open segment goes on.
int CFLVRecorder::ClearAV(DWORD /*dwReserved*/)
{
    const CCacheFileInfo* oldest = !m_listBuffer.empty()  ? m_listBuffer.front()
                                   : !m_listFiles.empty() ? m_listFiles.front()
                                                          : nullptr;
    if (oldest == nullptr) {
        return RV_OK;
    }
    const DWORD restart = oldest->m_dwStartTime;
    const DWORD dwLastTime = m_dwLastTime;
    m_dwPauseTimeInterval += m_dwLastTime - restart;
    DeleteAll(m_listFiles);
    DeleteAll(m_listBuffer);
    // The writer is deleted directly instead of being closed by SaveAnotherFile, so the later call
    // finds no open segment to list and just begins a new one.
    delete m_pWriter;
    m_pWriter = nullptr;
    m_bHasVideo = FALSE;
    RV_LOG_INFO_THIS("m_dwPauseTimeInterval=" << m_dwPauseTimeInterval << ", m_dwLastRemoveallKeyTime="
                                              << m_dwLastRemoveallKeyTime << ", m_dwLastTime=" << m_dwLastTime
                                              << ", m_dwLastTimestamp=" << m_dwLastTimestamp
                                              << ", dwLastTime=" << dwLastTime);
    m_dwLastTime = restart;
    BOOL bKey = FALSE;
    SaveAnotherFile(bKey, TRUE, SEGMENT_CHANGE);
    return RV_OK;
}

// Keeps media time from running backwards across audio and video together: stamps 5000, 5040, 5020
// come out as 5000, 5040, 5040. The first nonzero stamp becomes the start from which recording
// time is counted.
DWORD CFLVRecorder::RaiseTimeStamp(DWORD dwTimeStamp)
{
    if (m_dwStartTime == 0) {
        m_dwStartTime = dwTimeStamp;
    }
    if (dwTimeStamp < m_dwLastTimestamp) {
        return m_dwLastTimestamp;
    }
    m_dwLastTimestamp = dwTimeStamp;
    return dwTimeStamp;
}

void CFLVRecorder::UpdateAudioTime(DWORD dwTimeStamp)
{
    dwTimeStamp = RaiseTimeStamp(dwTimeStamp);
    DWORD recordTime = 0;
    // Compared before subtracting, since the values are unsigned and a stamp before the start
    // would wrap to a huge time. With a start of 1000 and an interval of 8000, stamp 21040 gives
    // 12040.
    if (dwTimeStamp > m_dwStartTime + m_dwPauseTimeInterval) {
        recordTime = dwTimeStamp - m_dwStartTime - m_dwPauseTimeInterval;
    } else {
        RV_LOG_WARN_THIS("dwTimeStamp=" << dwTimeStamp << ",m_dwStartTime=" << m_dwStartTime
                                        << ",m_dwPauseTimeInterval=" << m_dwPauseTimeInterval);
    }
    // An audio frame may not pull the recording time back; the old time stays and the frame is
    // written with it.
    if (recordTime < m_dwLastTime) {
        RV_LOG_WARN_THIS("dwTimeStamp=" << dwTimeStamp << ",dwLastTime=" << m_dwLastTime);
        return;
    }
    m_dwLastTime = recordTime;
}

// Same sum as for audio, but without a check against the old time: it relies on RaiseTimeStamp for
// the order. A stamp not past the start plus the interval leaves m_dwLastTime as it was.
void CFLVRecorder::UpdateVideoTime(DWORD dwTimeStamp)
{
    dwTimeStamp = RaiseTimeStamp(dwTimeStamp);
    if (dwTimeStamp > m_dwStartTime + m_dwPauseTimeInterval) {
        m_dwLastTime = dwTimeStamp - m_dwStartTime - m_dwPauseTimeInterval;
        return;
    }
    RV_LOG_INFO_THIS("dwTimeStamp=" << dwTimeStamp << ",m_dwStartTime=" << m_dwStartTime
                                    << ",m_dwPauseTimeInterval=" << m_dwPauseTimeInterval
                                    << ", m_dwLastTime=" << m_dwLastTime);
}

int CFLVRecorder::WriteTag(TagType tagType, const BYTE* pHeader, DWORD dwHeaderLen, const CDataPackage& payload,
                           WORD wStreamID)
{
    // The header heads a chain over a duplicate of the payload: no copy of
    // the media bytes, and the caller's package stays as it is.
    CDataPackage* rest = payload.DuplicatePackage();
    RV_ASSERT_RETURN(rest, RV_ERROR_OUT_OF_MEMORY);
    CDataPackage header(dwHeaderLen, reinterpret_cast<LPCSTR>(pHeader), CDataPackage::DONT_DELETE, dwHeaderLen);
    header.Append(rest);
    // The tag is stamped with m_dwLastTime, so callers must have updated it. The result is held
    // until the duplicate is destroyed, which frees it after a failed write too. The header
    // package only points at the caller's bytes and must not outlive this call.
    const int rv = tagType == TAG_TYPE_AUDIO ? m_pWriter->WriteAudio(m_dwLastTime, header, wStreamID)
                                             : m_pWriter->WriteVideo(m_dwLastTime, header, wStreamID);
    rest->DestroyPackage();
    return rv;
}

int CFLVRecorder::WriteAACConfig(CDataPackage& data)
{
    // Peek leaves the ADTS header in the package, because RecordRawMP3 still skips it for the same
    // frame afterwards.
    unsigned char adts[kAdtsHeaderLen];
    RV_ASSERT_RETURN(RV_SUCCEEDED(data.Peek(adts, sizeof(adts))), RV_ERROR_FAILURE);
    BYTE tag[2 + 5] = {m_abyAudioHeader[0], 0x00};
    // Goes in as the room behind the two header bytes and is read back as the length of the
    // configuration: a configuration of 2 bytes makes a tag body of 4.
    unsigned int configLen = 5;
    RV_ASSERT_RETURN(GetAACConfigureFromAdts(adts, sizeof(adts), tag + 2, &configLen), RV_ERROR_FAILURE);
    CDataPackage config(2 + configLen, reinterpret_cast<LPCSTR>(tag), CDataPackage::DONT_DELETE, 2 + configLen);
    const int rv = m_pWriter->WriteAudio(m_dwLastTime, config, 0);
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    // Set only after a successful write, so a failure is tried again with the next frame.
    m_bAACConfigWritten = TRUE;
    return RV_OK;
}

int CFLVRecorder::RecordRawMP3(DWORD dwTimeStamp, CDataPackage& data, WORD wStreamID)
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_FAILURE);
    RV_ASSERT_RETURN(m_dwPauseTimeStamp == 0, RV_ERROR_INVALID_STATE);
    UpdateAudioTime(dwTimeStamp);
    m_dwLastAudioTime = m_dwLastTime;

    BOOL bKey = FALSE;
    BOOL bNewStream = FALSE;
    // With the last video at 10000, audio from 40000 on counts as audio only. The as mode is
    // exempt, so a long quiet stretch there does not end the video.
    if (m_bHasVideo && !m_bAsMode && m_dwLastTime >= m_dwLastVideoTime + kNoVideoGap) {
        RV_LOG_INFO_THIS("no video");
        m_bHasVideo = FALSE;
        bKey = TRUE;
        bNewStream = TRUE;
    }
    BOOL bChanged = FALSE;
    // While there is video, segments change at video frames; without it the audio frames have to
    // do it, and such a segment counts as beginning with a key. SaveAnotherFile overwrites bKey to
    // tell whether the window closed, which decides about the metadata below.
    if (!m_bHasVideo) {
        bKey = TRUE;
        if (CanSaveAnotherFile(FALSE)) {
            SaveAnotherFile(bKey, bNewStream, SEGMENT_CHANGE);
            bChanged = TRUE;
        } else {
            bKey = FALSE;
        }
    }

    CDataPackage* frame = &data;
    CDataPackage* rest = nullptr;
    if (m_nAudioHeaderLen == 2) {
        if (!m_bAACConfigWritten) {
            const int rv = WriteAACConfig(data);
            if (RV_FAILED(rv)) {
                return rv;
            }
        }
        // A package of exactly the header length holds no audio and is refused. One of 207 bytes
        // leaves 200 after the 7-byte header, written behind the two tag bytes.
        RV_ASSERT_RETURN(data.GetPackageLength() > kAdtsHeaderLen, RV_ERROR_FAILURE);
        // The raw frame follows the ADTS header; the caller's package is left
        // as it is.
        rest = data.DuplicatePackage();
        RV_ASSERT_RETURN(rest, RV_ERROR_OUT_OF_MEMORY);
        rest->AdvancePackageReadPtr(kAdtsHeaderLen);
        frame = rest;
    }
    const int rv = WriteTag(TAG_TYPE_AUDIO, m_abyAudioHeader, m_nAudioHeaderLen, *frame, wStreamID);
    if (rest != nullptr) {
        rest->DestroyPackage();
    }
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    if (bChanged && bKey) {
        SaveVideoMeta(TRUE);
    }
    return RV_OK;
}

int CFLVRecorder::RecordRawAVC(DWORD dwTimeStamp, CDataPackage& data, AVCPackageType type, WORD wStreamID)
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_FAILURE);
    RV_ASSERT_RETURN(m_dwPauseTimeStamp == 0, RV_ERROR_INVALID_STATE);
    // A configuration is only stored here; it reaches the file together with the next key frame.
    if (type == AVC_PACKAGE_CONFIG) {
        return SetAVCConfigure(data, 0);
    }
    if (m_pAVCConfig == nullptr) {
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_INVALID_STATE;
    }

    BOOL bNewStream = FALSE;
    // m_dwLastTime is still the time of the previous frame here. With the last audio at 20000, the
    // test holds once that time has reached 35000. Setting kNone keeps it from holding again until
    // more audio has come.
    if (m_dwLastAudioTime != kNone && m_dwLastTime >= m_dwLastAudioTime + kNoAudioGap) {
        bNewStream = TRUE;
        m_dwLastAudioTime = kNone;
    }
    const BOOL bKeyFrame = type == AVC_PACKAGE_KEY_FRAME;
    BOOL bNeedNewSeg = FALSE;
    if (bKeyFrame) {
        if (!m_bHasVideo) {
            m_bHasVideo = TRUE;
            SaveVideoMeta(FALSE);
        }
        // Frames coded for another configuration may not continue the old segment, so the change
        // is held until a key frame and then forces both a new segment and a new stream.
        if (m_bAVCConfigChanged) {
            m_bAVCConfigChanged = FALSE;
            bNewStream = TRUE;
            // With a publication delay, a key frame forces a segment without asking
            // CanSaveAnotherFile. If m_dwLastRemoveallKeyTime is 4000, this needs a recording time
            // of at least 5000 before the current frame is counted.
            bNeedNewSeg = TRUE;
        } else if (m_dwMaxDelay != 0 && m_dwLastTime >= m_dwLastRemoveallKeyTime + 1000) {
            bNeedNewSeg = TRUE;
        }
        RV_LOG_INFO_THIS("bNeedNewSeg=" << bNeedNewSeg << ", bNewStream=" << bNewStream
                                        << ",DIFF=" << m_dwLastTime - m_dwLastRemoveallKeyTime
                                        << ",m_dwLastTime=" << m_dwLastTime
                                        << ", m_dwLastRemoveallKeyTime=" << m_dwLastRemoveallKeyTime
                                        << ",dwTimeStamp=" << dwTimeStamp << ",m_dwLastTimestamp=" << m_dwLastTimestamp);
    } else if (!m_bHasVideo) {
        return RV_ERROR_INVALID_STATE;
    }
    UpdateVideoTime(dwTimeStamp);
    m_dwLastVideoTime = m_dwLastTime;

    BOOL bKey = bKeyFrame;
    BOOL bChanged = FALSE;
    if (bNeedNewSeg || CanSaveAnotherFile(bKey)) {
        SaveAnotherFile(bKey, bNewStream, SEGMENT_CHANGE);
        bChanged = TRUE;
    } else {
        bKey = FALSE;
    }

    int rv = RV_OK;
    // The configuration goes ahead of every key frame, so a player that starts with this segment
    // can set up its decoder. If that write fails, the frame itself is not written.
    if (bKeyFrame) {
        rv = m_pWriter->WriteVideo(m_dwLastTime, *m_pAVCConfig, wStreamID);
    }
    if (RV_SUCCEEDED(rv)) {
        // The size of the key header serves for both headers, so the two arrays must keep the same
        // length.
        rv = WriteTag(TAG_TYPE_VIDEO, bKeyFrame ? kAvcKeyHeader : kAvcInterHeader, sizeof(kAvcKeyHeader), data,
                      wStreamID);
    }
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    if (bChanged && bKey) {
        SaveVideoMeta(TRUE);
    }
    return RV_OK;
}

// Stores the configuration with its tag header in front, so RecordRawAVC can write it unchanged as
// often as needed. The recorder owns the stored package. The stream number is only checked for
// range.
int CFLVRecorder::SetAVCConfigure(CDataPackage& data, WORD nStreamID)
{
    RV_ASSERT_RETURN(nStreamID < MAX_STREAM_NUM, RV_ERROR_FAILURE);
    const std::string bytes =
        std::string(reinterpret_cast<const char*>(kAvcConfigHeader), sizeof(kAvcConfigHeader)) + data.FlattenPackage();
    // The comparison must come before the old package is deleted. A first configuration or an
    // identical repeat is no change and forces no new segment.
    if (m_pAVCConfig != nullptr && m_pAVCConfig->FlattenPackage() != bytes) {
        m_bAVCConfigChanged = TRUE;
    }
    delete m_pAVCConfig;
    m_pAVCConfig = new CDataPackage(static_cast<DWORD>(bytes.size()));
    return m_pAVCConfig->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
}

int CFLVRecorder::RecordRawData(DWORD dwTimeStamp, CDataPackage& /*data*/, CDataInfo* pInfo)
{
    RV_ASSERT_RETURN(m_dwPauseTimeStamp == 0, RV_ERROR_INVALID_STATE);
    if (m_dwStartTime == 0) {
        m_dwStartTime = dwTimeStamp;
    }
    // The cast gives null for a null pInfo as well as for other kinds of data; both are skipped
    // and still count as success. A page event does not move m_dwLastTime, so its tag carries the
    // time of the last media frame.
    const CPageDataInfo* page = dynamic_cast<const CPageDataInfo*>(pInfo);
    if (page == nullptr || page->m_dwType != DATA_PAGE) {
        return RV_OK;
    }
    SaveXML("<page title=\"" + XmlAttribute(page->m_strInfo) + "\" width=\"" + std::to_string(page->m_dwWidth) +
            "\" height=\"" + std::to_string(page->m_dwHeight) + "\" />");
    return RV_OK;
}

void CFLVRecorder::SetVideoParameters(WORD wWidth, WORD wHeight, WORD wThird, BYTE bAs)
{
    if (bAs) {
        AsStart(wWidth, wHeight, wThird);
        return;
    }
    if (wWidth == m_dwVideoWidth && wHeight == m_dwVideoHeight) {
        return;
    }
    m_dwVideoWidth = wWidth;
    m_dwVideoHeight = wHeight;
    SaveVideoMeta(FALSE);
}

// The video state is remembered only on entering the mode; a later call with another size must not
// overwrite it, since AsStop restores it. A repeated size writes nothing.
void CFLVRecorder::AsStart(DWORD dwWidth, DWORD dwHeight, DWORD /*dwReserved*/)
{
    if (!m_bAsMode) {
        m_bHasVideoBeforeAs = m_bHasVideo;
        m_bAsMode = TRUE;
    } else if (dwWidth == m_dwAsWidth && dwHeight == m_dwAsHeight) {
        return;
    }
    m_dwAsWidth = dwWidth;
    m_dwAsHeight = dwHeight;
    SaveVideoMeta(FALSE);
}

void CFLVRecorder::AsStop()
{
    if (!m_bAsMode) {
        return;
    }
    m_bAsMode = FALSE;
    // Goes back to the state before the mode, whatever arrived during it. If there was no video
    // then, inter frames are refused until the next key frame.
    m_bHasVideo = m_bHasVideoBeforeAs;
    SaveVideoMeta(FALSE);
}

// Only FALSE has an effect: it marks video as present without waiting for a key frame. TRUE
// changes nothing and writes nothing.
void CFLVRecorder::NoAV(BOOL bNoAV)
{
    if (bNoAV) {
        return;
    }
    m_bHasVideo = TRUE;
    SaveVideoMeta(FALSE);
}

void CFLVRecorder::VodStart()
{
    m_bVod = TRUE;
    SaveVideoMeta(FALSE);
}

void CFLVRecorder::VodStop()
{
    m_bVod = FALSE;
    SaveVideoMeta(FALSE);
}

// Missing video takes precedence over the as mode. Each variant of the text closes the module
// element opened further down, so the extra text lands beside the module, inside metadataxml. It
// is inserted as it is and must already be well-formed XML.
void CFLVRecorder::SaveVideoMeta(BOOL bWithExtra)
{
    char video[256];
    if (!m_bHasVideo) {
        snprintf(video, sizeof(video), "<video type=\"no\" vod=\"%s\" /></module>", TrueFalse(m_bVod));
    } else if (m_bAsMode) {
        snprintf(video, sizeof(video), "<video type=\"as\" width=\"%u\" height=\"%u\" vod=\"%s\"/></module>",
                 m_dwAsWidth, m_dwAsHeight, TrueFalse(m_bVod));
    } else {
        snprintf(video, sizeof(video), "<video type=\"video\" width=\"%u\" height=\"%u\" vod=\"%s\" /></module>",
                 m_dwVideoWidth, m_dwVideoHeight, TrueFalse(m_bVod));
    }
    std::string xml = "<metadataxml><module name=\"videoparam\">";
    xml += video;
    if (bWithExtra) {
        xml += m_strExtraMeta;
    }
    xml += "</metadataxml>";
    SaveXML(xml);
}

// Needs an open segment. During a pause the text is dropped, though the flags and sizes the
// setters changed stay and appear in the next metadata written.
void CFLVRecorder::SaveXML(const std::string& strXml)
{
    RV_ASSERT_RETURN_VOID(m_pWriter);
    CAmfECMAArray array(1);
    array.Set("XMLValue", strXml);
    m_pWriter->WriteData(m_dwLastTime, "onXML", array);
}

void CFLVRecorder::CheckDir(const char* szBase, const char* szPath)
{
    if (szBase == nullptr || szPath == nullptr) {
        return;
    }
    const std::string path = szPath;
    if (!IsSafeRelativePath(path)) {
        RV_LOG_WARN_THIS("unsafe path=" << path);
        return;
    }
    // Each round makes one level, parents first, because mkdir does not create missing parents:
    // "a/b/c.flv" makes "a", then "a/b". Results are ignored, so a folder that already exists does
    // not stop the loop.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir((std::string(szBase) + "/" + path.substr(0, slash)).c_str(), 0755);
    }
    m_strPath += "/";
}

// Two clocks meet here: the folder date comes from tTime, the number in the name from the present
// time. With id 12, tTime 0, name "a", offset 5 and a clock at 1000 the result is
// "12/1970_01_01/a_1005.flv". The name is joined as a string, so its length is not bound by the
// buffers.
std::string CFLVRecorder::CreateRecordFilename(long long llID, long tTime, const std::string& strName,
                                               DWORD dwOffset)
{
    const time_t when = tTime;
    struct tm day = {};
    gmtime_r(&when, &day);
    char text[128];
    snprintf(text, sizeof(text), "%lld/%04u_%02u_%02u/", llID, static_cast<unsigned>(day.tm_year + 1900),
             static_cast<unsigned>(day.tm_mon + 1), static_cast<unsigned>(day.tm_mday));
    char stamp[32];
    snprintf(stamp, sizeof(stamp), "_%u.flv", static_cast<unsigned>(time(nullptr)) + dwOffset);
    return text + strName + stamp;
}
