// The media side of the recorder: audio and video tags at the record time,
// pauses, screen share periods, picture changes and the page rewind.
#include <algorithm>
#include <cstdio>

#include "base/data_package_ptr.h"
#include "base/log_wrapper.h"
#include "base/tick.h"
#include "media/codec/adts_util.h"
#include "recorder/seconds_text.h"
#include "recorder/std_flv_recorder.h"

namespace {

const BYTE kKeyFrameHeader[] = {0x17, 0x01, 0x00, 0x00, 0x00};
const BYTE kInterFrameHeader[] = {0x27, 0x01, 0x00, 0x00, 0x00};
const BYTE kAVCConfigureHeader[] = {0x17, 0x00, 0x00, 0x00, 0x00};
constexpr DWORD kAVCHeaderLen = sizeof(kKeyFrameHeader);
constexpr DWORD kMaxSegmentFileSize = 10485760;
// The FLV tag's data size field has 24 bits.
constexpr DWORD kMaxTagBody = 0xFFFFFF;

}  // namespace

DWORD CSTDFLVRecorder::Elapsed(DWORD dwSince) const
{
    return m_dwLastTime >= dwSince ? m_dwLastTime - dwSince : 0;
}

DWORD CSTDFLVRecorder::RecordTime(DWORD dwTimeStamp) const
{
    if (dwTimeStamp < m_dwStartTime || dwTimeStamp - m_dwStartTime < m_dwPauseTimeInterval) {
        RV_LOG_INFO_THIS("dwTimeStamp=" << dwTimeStamp << ", m_dwStartTime=" << m_dwStartTime
                                        << ", m_dwPauseTimeInterval=" << m_dwPauseTimeInterval);
        return 0;
    }
    return dwTimeStamp - m_dwStartTime - m_dwPauseTimeInterval;
}

void CSTDFLVRecorder::RemoveGap(DWORD dwTimeStamp)
{
    // Only after a resume: a jump then is time the session spent elsewhere.
    if (m_dwLastAVTimeStamp == 0 || m_dwLastAVTimeStamp >= dwTimeStamp || m_qwResumeTick == 0) {
        return;
    }
    const DWORD diff = dwTimeStamp - m_dwLastAVTimeStamp;
    const DWORD sinceResume = get_tick_count() - static_cast<DWORD>(m_qwResumeTick);
    if (diff > 8000 && sinceResume > 2000) {
        RV_LOG_INFO_THIS("av timestamp too long, dwAVDiff=" << diff);
        m_dwPauseTimeInterval += diff;
    }
}

void CSTDFLVRecorder::NoteAVStart(DWORD dwTimeStamp)
{
    if (m_dwStartAVTime == 0) {
        m_dwStartAVTime = dwTimeStamp;
        if (m_tAVStartTime == 0) {
            m_tAVStartTime = time(nullptr);
        }
    }
}

int CSTDFLVRecorder::WriteTag(TagType type, const BYTE* header, DWORD dwHeaderLen, CDataPackage* data, DWORD* pdwPos)
{
    const DWORD dataLen = data ? data->GetPackageLength() : 0;
    if (dataLen > kMaxTagBody - dwHeaderLen) {
        RV_LOG_WARN_THIS("tag body too long, len=" << dataLen);
        return RV_ERROR_INVALID_ARG;
    }
    // The header heads a chain over a duplicate of the caller's bytes: no copy.
    CDataPackage body(dwHeaderLen, reinterpret_cast<LPCSTR>(header), CDataPackage::DONT_DELETE, dwHeaderLen);
    CDataPackagePtr rest;
    if (dataLen > 0) {
        rest.reset(data->DuplicatePackage());
        RV_ASSERT_RETURN(rest, RV_ERROR_OUT_OF_MEMORY);
        body.Append(rest.get());
    }
    return type == TAG_TYPE_AUDIO ? m_pWriter->WriteAudio(m_dwLastTime, body, 0, pdwPos)
                                  : m_pWriter->WriteVideo(m_dwLastTime, body, 0, pdwPos);
}

int CSTDFLVRecorder::RecordRawMP3(DWORD dwTimeStamp, CDataPackage& data, DWORD dwStreamID)
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_NOT_INITIALIZED);
    if (data.GetPackageLength() < 10) {
        RV_LOG_INFO_THIS("wrong len=" << data.GetPackageLength());
    }
    RV_ASSERT_RETURN(m_dwPauseTimeStamp == 0, RV_ERROR_INVALID_STATE);
    m_bGotAudio = true;
    if (!m_bMultiRecord && time(nullptr) >= m_tNextSaveXML) {
        CheckSaveXML();
    }
    if (m_dwStartTime == 0) {
        if (dwStreamID != 0) {
            return RV_OK;
        }
        m_dwStartTime = dwTimeStamp;
    }
    if (dwStreamID != 0) {
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_INVALID_STATE;
    }
    NoteAVStart(dwTimeStamp);
    RemoveGap(dwTimeStamp);
    m_dwLastAVTimeStamp = dwTimeStamp;

    if (m_dwLastAudioTime == 0) {
        m_dwLastAudioTime = dwTimeStamp;
        RV_LOG_INFO_THIS("begin get audio, dwTimeStamp=" << dwTimeStamp);
    } else if (dwTimeStamp < m_dwLastAudioTime) {
        dwTimeStamp = m_dwLastAudioTime + 1;
    }
    const DWORD recordTime = RecordTime(dwTimeStamp);
    if (recordTime < m_dwLastTime) {
        m_dwLastAudioTime = m_dwLastTime + m_dwStartTime + m_dwPauseTimeInterval;
        RV_LOG_WARN_THIS("dwTimeStamp=" << dwTimeStamp << ", m_dwLastAudioTime=" << m_dwLastAudioTime
                                        << ", dwLastTime=" << recordTime << ", m_dwLastTime=" << m_dwLastTime);
    } else {
        m_dwLastAudioTime = dwTimeStamp;
        m_dwLastTime = recordTime;
    }
    m_dwLastAVTime = m_dwLastAudioTime - m_dwPauseTimeInterval;
    m_dwLastAudioRecordTime = m_dwLastTime;

    if (m_bMultiRecord) {
        CheckAudioSplit();
    }
    if (m_nAudioTypeLen == 2) {
        if (!m_bAACConfigWritten) {
            int rv = WriteAACConfigure(data);
            if (RV_FAILED(rv)) {
                return rv;
            }
        }
        RV_ASSERT_RETURN(data.GetPackageLength() > kAdtsHeaderLen, RV_ERROR_FAILURE);
        data.AdvancePackageReadPtr(kAdtsHeaderLen);
    }
    const int rv = WriteTag(TAG_TYPE_AUDIO, m_byAudioType, static_cast<DWORD>(m_nAudioTypeLen), &data, &m_dwFilePos);
    if (m_bMultiRecord && !m_bGotKey && m_xml_writer && Elapsed(m_dwLastAudioIndexTime) > 10000) {
        m_xml_writer->AddAudioIndex(m_dwLastTime, m_dwFilePos);
        m_dwLastAudioIndexTime = m_dwLastTime;
    }
    return rv;
}

int CSTDFLVRecorder::WriteAACConfigure(CDataPackage& data)
{
    BYTE adts[kAdtsHeaderLen];
    if (RV_FAILED(data.Peek(adts, sizeof(adts)))) {
        return RV_ERROR_FAILURE;
    }
    BYTE header[2 + 5] = {m_byAudioType[0], 0x00};
    unsigned int configLen = 5;
    if (!GetAACConfigureFromAdts(adts, sizeof(adts), header + 2, &configLen)) {
        return RV_ERROR_FAILURE;
    }
    const int rv = WriteTag(TAG_TYPE_AUDIO, header, 2 + configLen, nullptr, nullptr);
    if (RV_SUCCEEDED(rv)) {
        m_bAACConfigWritten = true;
    }
    return rv;
}

void CSTDFLVRecorder::CheckAudioSplit()
{
    if (!m_bGotKey) {
        if (Elapsed(m_dwRecordStartTime) >= m_dwSegmentTime) {
            SaveAnotherRecordFile(FALSE);
        }
    } else if (Elapsed(m_dwLastVideoTimeStamp) >= 120000) {
        // Video stopped for two minutes: the next segments are audio only.
        m_bGotKey = false;
        SaveAnotherRecordFile(FALSE);
    }
}

int CSTDFLVRecorder::SetAVCConfigure(CDataPackage& data)
{
    const DWORD len = data.GetPackageLength();
    RV_LOG_INFO_THIS("data len=" << len);
    const std::string record = data.FlattenPackage();
    if (m_pAVCConfigure && m_pAVCConfigure->FlattenPackage().compare(kAVCHeaderLen, std::string::npos, record) == 0) {
        return RV_OK;
    }
    if (len > kMaxTagBody - kAVCHeaderLen) {
        RV_LOG_WARN_THIS("configuration too long, len=" << len);
        return RV_ERROR_INVALID_ARG;
    }
    std::unique_ptr<CDataPackage> configure(new (std::nothrow) CDataPackage(kAVCHeaderLen + len));
    RV_ASSERT_RETURN(configure, RV_ERROR_OUT_OF_MEMORY);
    configure->Write(kAVCConfigureHeader, kAVCHeaderLen);
    configure->Write(record.data(), len);
    m_pAVCConfigure = std::move(configure);
    m_bAVCConfigWritten = false;
    return RV_OK;
}

int CSTDFLVRecorder::RecordRawAVC(DWORD dwTimeStamp, CDataPackage& data, AVCPackageType type)
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT_RETURN(m_dwPauseTimeStamp == 0, RV_ERROR_INVALID_STATE);
    if (m_dwStartTime == 0) {
        m_dwStartTime = dwTimeStamp;
    }
    RemoveGap(dwTimeStamp);
    if (dwTimeStamp < m_dwLastAVTimeStamp) {
        RV_LOG_WARN_THIS("get early video,dwTimeStamp=" << dwTimeStamp << ",m_dwLastAVTimeStamp="
                                                         << m_dwLastAVTimeStamp
                                                         << ",m_dwLastVideoTimeStamp=" << m_dwLastVideoTimeStamp);
        dwTimeStamp = m_dwLastAVTimeStamp;
    }
    m_dwLastAVTimeStamp = dwTimeStamp;
    m_dwLastAVTime = dwTimeStamp - m_dwPauseTimeInterval;
    NoteAVStart(dwTimeStamp);
    const DWORD recordTime = RecordTime(dwTimeStamp);
    if (recordTime < m_dwLastTime) {
        RV_LOG_WARN_THIS("dwTimeStamp=" << dwTimeStamp << ", m_dwLastTime=" << m_dwLastTime
                                        << ", dwLastTime=" << recordTime << ", m_dwStartTime=" << m_dwStartTime);
    } else {
        m_dwLastTime = recordTime;
    }
    m_dwLastVideoTimeStamp = m_dwLastTime;

    if (!m_pAVCConfigure || type == AVC_PACKAGE_CONFIG) {
        return RV_ERROR_INVALID_STATE;
    }
    if (type != AVC_PACKAGE_KEY_FRAME) {
        if (!m_bGotKey) {
            RV_LOG_WARN_THIS("still not get the key");
            return RV_ERROR_INVALID_STATE;
        }
        return WriteTag(TAG_TYPE_VIDEO, kInterFrameHeader, kAVCHeaderLen, &data, &m_dwFilePos);
    }

    if (m_bNoVideo && !m_bASStarted) {
        m_bNoVideo = false;
        if (m_dwLastTime != 0 || m_dwCurrentPageID == OS_NONE) {
            m_dwVideoChangeTime = m_dwLastTime;
        }
    }
    if (m_bMultiRecord && !m_dps.empty() && m_dps.back()->m_pInfo->m_dwType == DATA_PAGE &&
        m_dwLastTime <= m_dps.back()->m_dwTimeStamp + 1000) {
        // The page is then listed after the key frame that shows it.
        m_dps.back()->m_dwTimeStamp = m_dwLastTime + 1;
    }
    if (m_bASStarted && m_dwASStartTime == OS_NONE) {
        m_dwASStartTime = m_dwLastTime;
        if (m_bMultiRecord && Elapsed(m_dwRecordStartTime) >= 60000) {
            SaveAnotherRecordFile(FALSE);
        }
    }
    if (m_bMultiRecord) {
        CheckKeyFrameSplit();
        if (m_dwVideoChangeTime != OS_NONE) {
            SaveRecordEvent(FALSE);
        }
    }
    m_bGotKey = true;
    if (!m_bMultiRecord) {
        CheckSaveXML();
    }
    RV_LOG_INFO_THIS("get key, m_dwStartAVTime=" << m_dwStartAVTime << ", dwTimeStamp=" << dwTimeStamp);
    return WriteKeyFrame(data);
}

void CSTDFLVRecorder::CheckKeyFrameSplit()
{
    const bool bigFile = m_pWriter->GetPos() >= kMaxSegmentFileSize;
    const DWORD elapsed = Elapsed(m_dwRecordStartTime);
    if (!m_bGotKey) {
        if (elapsed >= 60000 || bigFile) {
            SaveAnotherRecordFile(FALSE);
        }
        return;
    }
    // A new configuration waits at most a minute for its own segment.
    const DWORD limit = m_bAVCConfigWritten ? m_dwSegmentTime : 60000;
    if (elapsed >= limit || bigFile || (m_bGotAudio && Elapsed(m_dwLastAudioRecordTime) >= 120000)) {
        SaveAnotherRecordFile(FALSE);
    }
}

int CSTDFLVRecorder::WriteKeyFrame(CDataPackage& data)
{
    if (m_bShowPhoto) {
        m_bShowPhoto = false;
        if (m_photos.empty()) {
            RV_ASSERT_FAILED("m_photos.size() > 0");
        } else if (m_photos.back()->m_dwStop == 0) {
            m_photos.back()->m_dwStop = m_dwLastTime;
        }
    }
    const DWORD pos = m_pWriter->GetPos();
    if (!m_bMultiRecord && m_bAVCConfigWritten && Elapsed(m_dwLastAVCConfigTime) >= 30000) {
        m_bAVCConfigWritten = false;
    }
    const bool isConfig = !m_bAVCConfigWritten;
    if (isConfig) {
        m_pWriter->WriteVideo(m_dwLastTime, *m_pAVCConfigure, 0);
        m_bAVCConfigWritten = true;
        m_dwLastAVCConfigTime = m_dwLastTime;
    }
    const int rv = WriteTag(TAG_TYPE_VIDEO, kKeyFrameHeader, kAVCHeaderLen, &data, &m_dwFilePos);
    if (RV_FAILED(rv)) {
        return rv;
    }
    if (!m_bMultiRecord) {
        char text[128];
        snprintf(text, sizeof(text), "<videokey timestamp=\"%s\" filepos = \"%u\" isconfig=\"%u\"/>",
                 SecondsText(m_dwLastTime).c_str(), pos, isConfig ? 1u : 0u);
        m_strVideoKeyModule += text;
    } else if (m_xml_writer) {
        m_xml_writer->AddVideoKey(m_dwLastTime, pos, isConfig);
    }
    return rv;
}

int CSTDFLVRecorder::SetVideoParameters(WORD dwWidth, WORD dwHeight, WORD dwFPS)
{
    RV_LOG_INFO_THIS("CSTDFLVRecorder::SetVideoParameters, dwWidth=" << dwWidth << ", dwHeight=" << dwHeight
                                                                      << ", dwFPS=" << dwFPS
                                                                      << "m_dwLastTime=" << m_dwLastTime);
    if (m_bASStarted) {
        if (dwWidth != m_wSavedVideoWidth || dwHeight != m_wSavedVideoHeight) {
            m_wSavedVideoWidth = dwWidth;
            m_wSavedVideoHeight = dwHeight;
            m_bVideoParamPending = true;
        }
    } else if (m_bNoVideo) {
        m_dwVideoWidth = m_wVideoWidth = dwWidth;
        m_dwVideoHeight = m_wVideoHeight = dwHeight;
    } else if (dwWidth != m_wVideoWidth || dwHeight != m_wVideoHeight) {
        SetVideoParameters_i(dwWidth, dwHeight, dwFPS, 0);
        m_dwVideoChangeTime = m_dwLastTime;
    }
    return RV_OK;
}

void CSTDFLVRecorder::SetVideoParameters_i(WORD wWidth, WORD wHeight, WORD wFps, BYTE bAS)
{
    char text[160];
    snprintf(text, sizeof(text), "<videoparam timestamp=\"%s\" width=\"%u\" height=\"%u\" fps=\"%u\" />",
             FloatSecondsText(m_dwLastTime).c_str(), wWidth, wHeight, wFps);
    m_strVideoParamModule += text;
    if (bAS) {
        m_dwASWidth = wWidth;
        m_dwASHeight = wHeight;
    } else {
        m_wVideoWidth = wWidth;
        m_wVideoHeight = wHeight;
    }
}

int CSTDFLVRecorder::AsStart(DWORD dwWidth, DWORD dwHeight, DWORD dwFPs)
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_FAILURE);
    RV_LOG_INFO_THIS("dwWidth=" << dwWidth << ", dwHeight=" << dwHeight << ", dwFPs=" << dwFPs
                                << "m_dwLastTime=" << m_dwLastTime);
    if (m_bASStarted) {
        if (dwWidth == m_dwASWidth && dwHeight == m_dwASHeight && dwFPs == m_dwASFps) {
            RV_LOG_INFO_THIS("same parameters, return");
        } else {
            SetVideoParameters_i(static_cast<WORD>(dwWidth), static_cast<WORD>(dwHeight), static_cast<WORD>(dwFPs), 1);
        }
        return RV_OK;
    }
    m_wSavedVideoWidth = m_wVideoWidth;
    m_wSavedVideoHeight = m_wVideoHeight;
    if (m_bNoVideo) {
        m_dwVideoWidth = dwWidth;
        m_dwVideoHeight = dwHeight;
        m_wVideoWidth = static_cast<WORD>(dwWidth);
        m_wVideoHeight = static_cast<WORD>(dwHeight);
    }
    m_dwASWidth = m_dwASStartWidth = dwWidth;
    m_dwASHeight = m_dwASStartHeight = dwHeight;
    m_dwASFps = dwFPs;
    m_bASStarted = true;
    m_dwASStartTime = OS_NONE;
    if (m_bMultiRecord) {
        if (Elapsed(m_dwRecordStartTime) >= 30000) {
            SaveAnotherRecordFile(FALSE);
        } else {
            m_dwVideoChangeTime = m_dwLastTime;
        }
    }
    return RV_OK;
}

int CSTDFLVRecorder::AsStop()
{
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_FAILURE);
    RV_LOG_INFO_THIS("m_bASStarted=" << m_bASStarted << ", m_dwASStartTime=" << m_dwASStartTime
                                     << ", m_dwLastTime=" << m_dwLastTime);
    if (!m_bASStarted || m_dwASStartTime == OS_NONE) {
        m_bASStarted = false;
        m_dwASFps = OS_NONE;
        return RV_OK;
    }
    char text[200];
    snprintf(text, sizeof(text), "<screen width=\"%u\" height=\"%u\" fps=\"%u\" timestamp=\"%s\" stop=\"%s\"/>",
             m_dwASStartWidth, m_dwASStartHeight, m_dwASFps, FloatSecondsText(m_dwASStartTime).c_str(),
             FloatSecondsText(m_dwLastTime).c_str());
    m_strASModule += text;
    m_bASStarted = false;
    m_dwASFps = OS_NONE;
    m_dwASStartTime = OS_NONE;
    m_wVideoWidth = m_wSavedVideoWidth;
    m_wVideoHeight = m_wSavedVideoHeight;
    if (m_bVideoParamPending) {
        m_bVideoParamPending = false;
        snprintf(text, sizeof(text), "<videoparam timestamp=\"%s\" width=\"%u\" height=\"%u\" fps=\"10\" />",
                 FloatSecondsText(m_dwLastTime).c_str(), m_wVideoWidth, m_wVideoHeight);
        m_strVideoParamModule += text;
    }
    if (m_bMultiRecord) {
        if (Elapsed(m_dwRecordStartTime) >= 30000) {
            SaveAnotherRecordFile(FALSE);
        } else {
            SaveRecordEvent(FALSE);
        }
    }
    return RV_OK;
}

int CSTDFLVRecorder::Pause(BOOL bPlay, DWORD dwTimeStamp)
{
    if (dwTimeStamp == 0) {
        dwTimeStamp = get_tick_count();
    }
    RV_LOG_INFO_THIS("bPlay=" << bPlay << ", dwTimeStamp=" << dwTimeStamp);
    if (!bPlay) {
        if (m_dwPauseTimeStamp != 0) {
            return RV_ERROR_INVALID_STATE;
        }
        m_dwPauseTimeStamp = dwTimeStamp;
        m_pauses.push_back(CPauseTime{time(nullptr), 0});
        RV_LOG_INFO_THIS("m_dwPauseTimeStamp=" << m_dwPauseTimeStamp);
        return RV_OK;
    }
    if (m_dwPauseTimeStamp == 0) {
        return RV_ERROR_INVALID_STATE;
    }
    // A resume before its pause would shrink the paused time: count none.
    if (dwTimeStamp < m_dwPauseTimeStamp) {
        RV_ASSERT_FAILED("dwCurrent >= m_dwPauseTimeStamp");
        dwTimeStamp = m_dwPauseTimeStamp;
    }
    if (m_dwStartAVTime != 0) {
        const DWORD paused = dwTimeStamp - m_dwPauseTimeStamp;
        m_dwPauseTimeInterval += paused;
        m_dwPagePauseInterval += paused;
        m_dwLastAVTimeStamp += paused;
        m_qwResumeTick = get_tick_count();
    }
    m_dwPauseTimeStamp = 0;
    m_bGotKey = false;
    if (m_pauses.empty()) {
        RV_ASSERT_FAILED("m_pauses.size() > 0");
    } else {
        m_pauses.back().end = time(nullptr);
    }
    return RV_OK;
}

int CSTDFLVRecorder::ClearAV(DWORD dwFileHandle, DWORD dwBlockID, DWORD dwCurrent)
{
    RV_ASSERT_RETURN((dwFileHandle == OS_NONE && dwBlockID == OS_NONE), RV_ERROR_INVALID_STATE);
    if (m_dwPageFilePos == OS_NONE) {
        return RV_OK;
    }
    RewindRecordFiles();
    // The discarded media must leave the file, not only be written over.
    m_pWriter->Seek(m_dwPageFilePos, SEEK_SET);
    m_pWriter->Truncate();
    m_strAnnotationModule.resize(std::min<size_t>(m_strAnnotationModule.size(), m_dwPageAnnotationLen));
    m_strDocumentActionModule.resize(std::min<size_t>(m_strDocumentActionModule.size(), m_dwPageDocumentActionLen));
    m_strASModule.resize(std::min<size_t>(m_strASModule.size(), m_dwPageASLen));
    m_strVoteModule.resize(std::min<size_t>(m_strVoteModule.size(), m_dwPageVoteLen));
    m_strSurveyModule.resize(std::min<size_t>(m_strSurveyModule.size(), m_dwPageSurveyLen));
    m_bAVCConfigWritten = false;

    // While paused the page's media end where the pause began; the resume
    // then adds the paused time as usual.
    const DWORD pageEnd = m_dwPauseTimeStamp != 0 ? m_dwPauseTimeStamp : dwCurrent;
    const DWORD pageSpan = pageEnd >= m_dwCurrentPageTimeStamp ? pageEnd - m_dwCurrentPageTimeStamp : 0;
    m_dwPauseTimeInterval += pageSpan >= m_dwPagePauseInterval ? pageSpan - m_dwPagePauseInterval : 0;
    m_dwCurrentPageTimeStamp = pageEnd;
    m_dwPagePauseInterval = 0;

    m_dwLastTime = m_dwPageLastTime;
    RV_LOG_INFO_THIS("dwCurrent=" << dwCurrent << ", m_dwCurrentPageTimeStamp=" << m_dwCurrentPageTimeStamp
                                  << ", m_dwPauseTimeStamp=" << m_dwPauseTimeStamp << ", m_dwLastTime=" << m_dwLastTime);
    RV_LOG_INFO_THIS("m_dwPauseTimeInterval=" << m_dwPauseTimeInterval << ", m_dwCurrentPageTimeStamp="
                                              << m_dwCurrentPageTimeStamp << ", m_dwStartTime=" << m_dwStartTime
                                              << ", m_dwPauseTimeStamp=" << m_dwPauseTimeStamp);
    m_bGotKey = false;
    return RV_OK;
}

void CSTDFLVRecorder::RewindRecordFiles()
{
    if (!m_bMultiRecord) {
        return;
    }
    if (m_dwPageFileCount != m_dwFileCount && m_dwPageFileCount >= 1 && m_dwPageFileCount <= m_fileNames.size()) {
        m_pWriter->Finished();
        const size_t index = m_dwPageFileCount - 1;
        const std::string name = m_fileNames[index];
        m_pWriter->Init(m_strRecordPath + name, m_fileStartTimes[index], TRUE, CFlvWriter::LAYOUT_AUDIO_VIDEO);
        m_fileStartTimes.resize(m_dwPageFileCount);
        m_strFlvFileName = name;
        RV_LOG_INFO_THIS("go back, strFlvName=" << name);
        for (size_t later = m_dwPageFileCount; later < m_fileNames.size(); ++later) {
            remove((m_strRecordPath + m_fileNames[later]).c_str());
        }
        m_fileNames.resize(m_dwPageFileCount);
        m_dwFileCount = m_dwPageFileCount;
    }
    if (!m_pSavedXmlWriter) {
        RV_ASSERT_FAILED("FALSE");
    } else {
        m_xml_writer = std::move(m_pSavedXmlWriter);
    }
    m_strMultiRecordModule.resize(std::min<size_t>(m_strMultiRecordModule.size(), m_dwPageMultiRecordLen));
    m_dwRecordStartTime = m_dwPageRecordStartTime;
    // Index points after the page went with the event index: a later one
    // would leave the rewound segment unlisted at the end.
    m_dwLastAudioIndexTime = std::min(m_dwLastAudioIndexTime, m_dwPageLastTime);
}
