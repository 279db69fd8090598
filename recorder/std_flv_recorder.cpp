/*
 * Records a session into FLV media with XML texts beside it, as one file or, when a segment length
 * is given, as a row of files. Start checks the path, resets the state and opens the first file;
 * SaveAnotherRecordFile closes a segment with its index entry and opens the next; Stop closes the
 * last file and writes the remaining XML. A set m_pWriter marks a running recording: Start is
 * refused while it is set, Stop while it is not. Metadata is first written with zero duration and
 * overwritten in place when a file is closed.
 */
#include "recorder/std_flv_recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "base/config_reader.h"
#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "base/smart_pointer.h"
#include "base/tick.h"

namespace {

constexpr size_t kModuleCapacity = 65535;

// A text without the searched part stays as it is, so a name that already ends in .flv passes
// through Start unchanged.
void ReplaceFirst(std::string& text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
}

void SetModule(std::string& module, const char* openingTag)
{
    module.clear();
    // Room is reserved before the tag is assigned, so that a module can grow to this size without
    // being copied again and again.
    module.reserve(kModuleCapacity);
    module = openingTag;
}

}  // namespace

CSTDFLVRecorder::~CSTDFLVRecorder()
{
    // Closes a recording that is still running; after an earlier Stop this call finds no writer
    // and does nothing more.
    Stop();
}

int CSTDFLVRecorder::Start(const std::string& strName, const std::string& strConfID,
                           const std::string& strRecordFileName, WORD nVideoWidth, WORD nVideoHigh,
                           AudioPriority& audioPriority, BOOL bRecordFolder, DWORD dwSegmentMinutes)
{
    if (strRecordFileName.empty()) {
        return RV_ERROR_INVALID_ARG;
    }
    if (m_pWriter) {
        return RV_ERROR_INVALID_STATE;
    }
    // The name may come from a conference id: it must stay inside the
    // record folder, and it needs a folder of its own for the side files.
    const BOOL safe = bRecordFolder ? IsSafeRelativePath(strRecordFileName) : IsSafeFolderPath(strRecordFileName);
    // A name like a/record.xml has a folder, while record.xml and /record.xml do not. Without one,
    // CheckDir would set no usable m_strRecordPath, and the back() call below needs a non-empty
    // string.
    const size_t slash = strRecordFileName.rfind('/');
    if (!safe || slash == std::string::npos || slash == 0) {
        RV_LOG_WARN_THIS("refused record file name=" << strRecordFileName);
        return RV_ERROR_INVALID_ARG;
    }
    if (nVideoWidth == 0 || nVideoHigh == 0) {
        RV_ASSERT_FAILED("nVideoWidth && nVideoHigh");
    }
    RV_LOG_INFO_THIS("confID=" << strConfID << ", strRecordFileName=" << strRecordFileName
                               << ", nVideoWidth=" << nVideoWidth << ", nVideoHigh=" << nVideoHigh);

    const std::string base = bRecordFolder ? GetRPHome(FALSE) : "";
    const std::string fullPath = base + strRecordFileName;
    // CheckDir sets both m_strRecordPath and m_strFlvFileName, so the slash and the .flv ending
    // can be put right only after it.
    CheckDir(base, strRecordFileName);
    if (m_strRecordPath.back() != '/') {
        m_strRecordPath += '/';
    }
    m_dwAnnoPartCount = 1;
    m_dwChatPartCount = 1;
    ReplaceFirst(m_strFlvFileName, ".xml", ".flv");

    std::string flvPath = fullPath;
    // Without .xml in the path, the media file keeps the name as given and the XML name swaps the
    // last three characters: a/b.flv gives a/b.xml.
    if (fullPath.find(".xml") != std::string::npos) {
        m_strXmlFileName = fullPath;
        ReplaceFirst(flvPath, ".xml", ".flv");
    } else {
        m_strXmlFileName = fullPath.substr(0, fullPath.size() >= 3 ? fullPath.size() - 3 : 0) + "xml";
    }
    m_strLiveTextFile = m_strRecordPath + "livetext.xml";
    m_strAnnoFile = m_strRecordPath + "anno.xml";
    m_strChatFile = m_strRecordPath + "chat.xml";

    m_dwAudioCodec = audioPriority.soundFormat;
    // FLV marks AAC sound as 44 kHz, 16 bit and stereo whatever the stream holds, and adds a
    // second byte, where 1 means raw frames. The values are forced before GetAudioType packs them
    // below, and the caller sees them changed too.
    if (audioPriority.soundFormat == FLV_SOUND_AAC) {
        m_byAudioType[1] = 1;
        m_nAudioTypeLen = 2;
        audioPriority.soundRate = FLV_SOUND_RATE_44K;
        audioPriority.b8Bit = 0;
        audioPriority.bMono = 0;
        RV_LOG_INFO_THIS("USE aac");
    } else {
        m_nAudioTypeLen = 1;
    }
    m_byAudioType[0] = CKVFlvTag::GetAudioType(audioPriority.soundFormat, audioPriority.soundRate,
                                               audioPriority.b8Bit, audioPriority.bMono);
    m_bAACConfigWritten = false;

    m_strConfID = strConfID;
    m_strName = strName;
    m_tStartTime = time(nullptr);
    m_tAVStartTime = 0;
    m_dwStartTime = 0;
    m_dwStartAVTime = 0;
    m_dwLastAVTime = 0;
    m_dwLastAudioTime = 0;
    m_dwLastAudioRecordTime = 0;
    m_dwLastAVTimeStamp = 0;
    m_dwLastTime = 0;
    m_dwVideoWidth = nVideoWidth;
    m_dwVideoHeight = nVideoHigh;
    m_wVideoWidth = m_wSavedVideoWidth = nVideoWidth;
    m_wVideoHeight = m_wSavedVideoHeight = nVideoHigh;
    ResetModules();
    m_dwCurrentPageID = OS_NONE;
    m_dwCurrentDocID = OS_NONE;
    m_wStep = 0;
    m_dwLastDocID = OS_NONE;
    m_dwLastDocType = 255;
    m_dwPauseTimeStamp = 0;
    m_dwPauseTimeInterval = 0;
    m_qwResumeTick = 0;
    m_bGotKey = false;
    m_bGotAudio = false;
    m_bNoVideo = true;
    m_dwCurrentPageTimeStamp = OS_NONE;
    m_dwPageFilePos = OS_NONE;
    // Taken after ResetModules, so the length covers the opening tag already in the text.
    m_dwPageASLen = static_cast<DWORD>(m_strASModule.size());
    m_bVideoParamPending = false;
    m_bShowPhoto = false;
    m_dwASFps = OS_NONE;
    m_bASStarted = false;
    m_bFirstDocument = false;
    m_dwLastAVCConfigTime = 0;
    m_tNextSaveXML = m_tStartTime + 30;
    m_dwDocStopTime = OS_NONE;
    m_dwStorageSize = 0;
    m_dwLayout = OS_NONE;
    m_dwVideoChangeTime = OS_NONE;

    // Minutes from the caller: a length past the 32-bit clock saturates.
    m_dwSegmentTime = static_cast<DWORD>(std::min<uint64_t>(dwSegmentMinutes * 60000ULL, 0xFFFFFFFF));
    // Zero minutes means one file for the whole recording. A length of 71582 minutes still fits
    // the 32-bit millisecond clock; 71583 would be 4294980000 and is held at 4294967295.
    m_bMultiRecord = dwSegmentMinutes != 0;
    if (m_bMultiRecord) {
        m_dwSegmentTime = std::max<DWORD>(m_dwSegmentTime, 60000);
        m_fileNames.clear();
        m_fileStartTimes.clear();
    }

    // From here on the recorder counts as running. If opening the file fails below, the writer
    // stays set, and Stop has to come before another Start.
    m_pWriter.reset(new (std::nothrow) CFlvWriter());
    RV_ASSERT_RETURN(m_pWriter, RV_ERROR_OUT_OF_MEMORY);
    if (m_bMultiRecord) {
        m_dwFileCount = 0;
        m_dwRecordStartTime = 0;
        // Copied before the first segment opens, because CreateMetaData takes the codec from this
        // member in segmented recordings.
        m_audioPriority = audioPriority;
        return SaveAnotherRecordFile(FALSE);
    }
    int rv = m_pWriter->Init(flvPath, 0, FALSE, CFlvWriter::LAYOUT_AUDIO_VIDEO);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("can't open the file, strFullFileName=" << flvPath << ", rv =" << rv);
        return rv;
    }
    rv = CreateMetaData();
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Media data follows directly behind the metadata, whose place and length CreateMetaData has
    // just filled in.
    m_dwFilePos = m_dwMetaPos + m_dwMetaLen;
    m_bAVCConfigWritten = true;
    return RV_OK;
}

void CSTDFLVRecorder::ResetModules()
{
    SetModule(m_strDocumentModule, kDocumentModule);
    SetModule(m_strAnnotationModule, "<module name=\"annotation\">");
    SetModule(m_strVoteModule, "<module name=\"vote\">");
    SetModule(m_strSurveyModule, "<module name=\"survey\">");
    SetModule(m_strDocumentActionModule, "<module name=\"document action\">");
    SetModule(m_strASModule, "<module name=\"as\">");
    SetModule(m_strVideoKeyModule, "<module name=\"videokey\">");
    SetModule(m_strAnimationSettingModule, kAnimationSettingModule);
    SetModule(m_strLotteryModule, "<module name=\"lottery\">");
    SetModule(m_strVideoParamModule, "<module name=\"videoparam\">");
    SetModule(m_strLayoutModule, "<module name=\"layout\">");
    SetModule(m_strMultiRecordModule, "<module name=\"multirecord\">");
    m_strBrowserModule = "<module name=\"browser\">";
    m_strLiveText.clear();
}

// Creates the folders one level at a time, since mkdir makes only the last part of a path. For
// a/b/record.xml it makes a, then a/b, and the last pass leaves a/b behind the base in
// m_strRecordPath and record.xml in m_strFlvFileName.
void CSTDFLVRecorder::CheckDir(const std::string& strBase, const std::string& strPath)
{
    for (size_t slash = strPath.find('/'); slash != std::string::npos; slash = strPath.find('/', slash + 1)) {
        const std::string folder = strBase + strPath.substr(0, slash);
        // An existing folder is fine; another failure shows at the first file.
        mkdir(folder.c_str(), 0755);
        m_strRecordPath = folder;
        m_strFlvFileName = strPath.substr(slash + 1);
    }
}

// Keeps the place and length of the metadata in members, so that UpdateMetaData can find it again
// and compare its size.
int CSTDFLVRecorder::CreateMetaData()
{
    const DWORD codec = m_bMultiRecord ? static_cast<DWORD>(m_audioPriority.soundFormat) : m_dwAudioCodec;
    return m_pWriter->CreateMetaData(0, m_dwVideoWidth, m_dwVideoHeight, 0, 0, FLV_VIDEO_CODEC_AVC, 0, 0.0, codec, 1,
                                     m_dwMetaPos, m_dwMetaLen, 1);
}

void CSTDFLVRecorder::UpdateMetaData()
{
    // A later segment lasts from its own start on the record clock.
    const DWORD duration = m_bMultiRecord && m_dwRecordStartTime != 0 ? m_dwLastTime - m_dwRecordStartTime
                                                                        : m_dwLastAVTime - m_dwStartAVTime;
    // The metadata is written over itself, so its length must not change: media data lies right
    // behind it. Place and length go to locals to keep the members as they were at opening. A
    // segment from 60000 to 125900 lasts 65900 ms and is written as 65 seconds.
    m_pWriter->Seek(m_dwMetaPos, SEEK_SET);
    DWORD pos = 0;
    DWORD len = 0;
    m_pWriter->CreateMetaData(duration / 1000, m_dwVideoWidth, m_dwVideoHeight, 0, 0, FLV_VIDEO_CODEC_AVC, 0, 0.0,
                              m_dwAudioCodec, 1, pos, len, 1);
    if (len != m_dwMetaLen) {
        RV_ASSERT_FAILED("dwMetaLen == m_dwMetaLen");
    }
}

void CSTDFLVRecorder::GetFlvFileName(DWORD dwNumber, std::string& strName)
{
    // A generator of our own: reseeding the process's would disturb the host.
    std::minstd_rand generator(static_cast<unsigned>(time(nullptr)));
    uint64_t r = generator();
    if (r == 0) {
        r = get_tick_count();
    }
    // Files named within the same second share r, so the file number is what tells them apart. The
    // product is cut to 32 bits before it is turned into digits.
    const uint64_t value = r * (dwNumber + 217) * 59;
    std::string digits = std::to_string(static_cast<uint32_t>(value));
    for (char& c : digits) {
        // Digits 0 to 9 become the letters g to p: 12803 gives hiogj.
        c = static_cast<char>('g' + (c - '0'));
    }
    // A name already used in this recording gets the tick count behind it in plain numerals, which
    // the letters alone cannot produce.
    for (const std::string& earlier : m_fileNames) {
        if (earlier == digits + ".grf") {
            digits += std::to_string(get_tick_count());
            break;
        }
    }
    strName = digits + ".grf";
    m_fileNames.push_back(strName);
}

// Closes the current segment, if it has one worth closing, and opens the next unless bFinal is
// set. Start uses it for the first file too, when the writer has no file and there is nothing to
// close.
int CSTDFLVRecorder::SaveAnotherRecordFile(BOOL bFinal)
{
    bool stayOpen = false;
    if (m_pWriter) {
        // Read before UpdateMetaData moves the writer back to the metadata. At 800 bytes a segment
        // is carried on instead of split; at the end it is still closed and indexed if time has
        // passed since the last audio index, and otherwise dropped without an entry.
        const DWORD pos = m_pWriter->GetPos();
        // A writer without a file (a failed open) has nothing to close.
        stayOpen = pos != 0xFFFFFFFF && pos < 1024 && (!bFinal || m_dwLastTime <= m_dwLastAudioIndexTime);
        if (!stayOpen && pos != 0xFFFFFFFF) {
            UpdateMetaData();
            m_pWriter->Finished();
            if (!m_xml_writer) {
                RV_ASSERT_FAILED("m_xml_writer");
            } else {
                // This has to happen before GetRecordXML, which takes the texts out and empties
                // them. Emptying them is also what lets Init accept the same object for the next
                // segment.
                if (!m_xml_writer->HaveDumpEvent()) {
                    SaveRecordEvent(TRUE);
                }
                std::string xml;
                m_xml_writer->GetRecordXML(xml, TRUE);
                SaveRecordXML(xml, pos, bFinal);
            }
            m_dwStorageSize += pos;
        }
    }
    if (bFinal) {
        m_pWriter.reset();
        m_xml_writer.reset();
        return RV_OK;
    }
    CheckSaveXML();
    if (!m_pWriter) {
        m_pWriter.reset(new (std::nothrow) CFlvWriter());
        RV_ASSERT_RETURN(m_pWriter, RV_ERROR_OUT_OF_MEMORY);
    }
    if (stayOpen) {
        return RV_OK;
    }

    GetFlvFileName(m_dwFileCount, m_strFlvFileName);
    // The new segment starts where the record clock stands now, and m_fileStartTimes gets the same
    // time, at the same index as the name in m_fileNames.
    m_dwRecordStartTime = m_dwLastTime;
    RV_LOG_INFO_THIS("filename=" << m_strFlvFileName << ", m_dwRecordStartTime=" << m_dwRecordStartTime);
    m_dwFileCount += 1;
    m_fileStartTimes.push_back(m_dwLastTime);

    const std::string path = m_strRecordPath + m_strFlvFileName;
    int rv = m_pWriter->Init(path, m_dwLastTime, FALSE, CFlvWriter::LAYOUT_AUDIO_VIDEO);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("can't open the file, strFullFileName=" << path << ", rv =" << rv);
        return rv;
    }
    rv = CreateMetaData();
    if (RV_FAILED(rv)) {
        return rv;
    }
    m_dwFilePos = m_dwMetaPos + m_dwMetaLen;
    if (!m_xml_writer) {
        m_xml_writer.reset(new (std::nothrow) CRecordEventXml());
        RV_ASSERT_RETURN(m_xml_writer, RV_ERROR_FAILURE);
    }
    // Init comes before SaveRecordEvent, as event times are counted from the start it sets and it
    // refuses to run once events are there.
    m_xml_writer->Init(m_dwLastTime);
    SaveRecordEvent(FALSE);
    // Each file must be playable by itself, and a decoder needs the codec configuration and a key
    // frame first, so these marks start over.
    m_bAVCConfigWritten = false;
    m_bGotKey = false;
    m_bGotAudio = false;
    m_bAACConfigWritten = false;
    m_dwLastAudioIndexTime = m_dwLastTime;
    return RV_OK;
}

// Files are closed first, then the XML is written, and only then are the writers and texts
// released.
int CSTDFLVRecorder::Stop()
{
    RV_LOG_INFO_THIS("");
    if (!m_pWriter) {
        return RV_ERROR_INVALID_STATE;
    }
    if (m_bASStarted) {
        AsStop();
    }
    if (m_bMultiRecord) {
        SaveAnotherRecordFile(TRUE);
    } else if (m_pWriter->GetPos() != 0xFFFFFFFF) {
        // The size is added before UpdateMetaData seeks back to the front of the file.
        m_dwStorageSize += m_pWriter->GetPos();
        UpdateMetaData();
        m_pWriter->Finished();
    }
    // An end of 0 marks a pause still open; it is closed at the current time before the XML is
    // written.
    if (!m_pauses.empty() && m_pauses.back().end == 0) {
        m_pauses.back().end = time(nullptr);
    }
    WriteDocumentXML(TRUE);
    WriteDataIndex(TRUE);

    m_pWriter.reset();
    m_pAVCConfigure.reset();
    m_animations.clear();
    m_xml_writer.reset();
    m_pSavedXmlWriter.reset();
    // The page checkpoint belonged to the files just closed.
    m_dwPageFilePos = OS_NONE;
    // Start does not reset the chat texts itself, so they are emptied here to keep them out of the
    // next recording.
    m_strChatXML.clear();
    m_strChatPartXML.clear();
    m_strChatGroupXML.clear();
    m_strChatCensorXML.clear();
    return RV_OK;
}

int CSTDFLVRecorder::SetAudioPriority(AudioPriority& audioPriority)
{
    // Only a one-byte sound header can be replaced. With AAC the header has two bytes and its
    // values are fixed by Start, so the call fails.
    if (m_nAudioTypeLen != 1) {
        RV_ASSERT_FAILED("m_nAudioTypeLen == 1");
        return RV_ERROR_FAILURE;
    }
    m_byAudioType[0] = CKVFlvTag::GetAudioType(audioPriority.soundFormat, audioPriority.soundRate,
                                               audioPriority.b8Bit, audioPriority.bMono);
    return RV_OK;
}

// Accepts the call and changes nothing; the sound type is set by Start and SetAudioPriority.
int CSTDFLVRecorder::AudioChange(AudioPriority& /*audioPriority*/)
{
    return RV_OK;
}

DWORD CSTDFLVRecorder::GetFileLength(const std::string& strPath)
{
    CSmartPointer<IKVFile> file(CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_SIMPLE));
    if (!file || RV_FAILED(file->fopen(strPath, "rb"))) {
        return 0;
    }
    file->fseek(0, SEEK_END);
    const off_t size = file->ftell();
    file->fclose();
    // A failed ftell gives -1, which becomes 0 like a file that cannot be opened; callers cannot
    // tell these from an empty file.
    return size > 0 ? static_cast<DWORD>(size) : 0;
}

// Number 42, t 0, name talk and offset 5 at clock time 1000 give
// 42/sbr/1970_01_01/talk_1005/record.xml. The date comes from t in UTC but the stamp from the
// present time, so different offsets keep names made in the same second apart.
std::string CSTDFLVRecorder::CreateRecordFilename(unsigned long long number, time_t t, const std::string& strName,
                                                  DWORD dwOffset)
{
    struct tm day = {};
    gmtime_r(&t, &day);
    char date[32];
    snprintf(date, sizeof(date), "%04u_%02u_%02u", static_cast<unsigned>(day.tm_year + 1900),
             static_cast<unsigned>(day.tm_mon + 1), static_cast<unsigned>(day.tm_mday));
    const unsigned stamp = dwOffset + static_cast<unsigned>(time(nullptr));
    return std::to_string(number) + "/sbr/" + date + "/" + strName + "_" + std::to_string(stamp) + "/record.xml";
}
