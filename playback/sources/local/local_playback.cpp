// Opening a local recording, its key index and AVC configurations, and
// rewinding.
#include "playback/sources/local/local_playback.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "media/flv_header.h"
#include "media/flv_multi_reader.h"

namespace {

// Opens a recording from its XML file and keeps the readers, key list and timelines that playing
// rests on. Init parses the XML, opens one FLV file or several joined as one stream, and builds
// the key index. The index is read through the same m_reader that plays, so the reader has to be
// put back on the first tag afterwards. While files are missing, a timer retries the index until
// playing starts. Reset rewinds for a new run, and tags read for playing pass through the
// timelines, which place their times.
constexpr DWORD kAACAudioType = 10;
// Key frames verified by a second read beyond the configurations: n + 1 of
// at most kVerifiedKeys.
constexpr size_t kVerifiedKeys = 5;
constexpr DWORD kMaxSavedKeys = 2048;
constexpr DWORD kSavedKeyLen = 8;
constexpr long kRetryIndexSeconds = 1;

LONGLONG FileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : 0;
}

}  // namespace

CLocalPlayback::CLocalPlayback() = default;

CLocalPlayback::~CLocalPlayback()
{
    RV_LOG_INFO_THIS("CLocalPlayback::~CLocalPlayback");
    m_timer.Cancel();
}

int CLocalPlayback::Init(const std::string& strXMLFile, BOOL bVOD, BOOL bOnlyGetData, BOOL /*bMobile*/,
                         BOOL bPageContent, BOOL bChatFromHeader, BOOL bNeedAllFiles)
{
    const size_t slash = strXMLFile.rfind('/');
    if (slash == std::string::npos) {
        RV_LOG_INFO_THIS("CLocalPlayback::Init, wrong file name=" << strXMLFile);
        return RV_ERROR_INVALID_STATE;
    }
    // A wait for the missing files of an earlier opening ends here.
    m_timer.Cancel();
    // The slash is kept: /a/b/record.xml gives /a/b/, and the file names from the XML are appended
    // to it.
    m_strRecordDir = strXMLFile.substr(0, slash + 1);
    int rv = m_xml_reader.Parse(strXMLFile, bVOD || bOnlyGetData, bPageContent, bChatFromHeader);
    if (RV_FAILED(rv)) {
        return rv;
    }
    m_bVOD = bVOD ? 1 : 0;
    m_bOnlyGetData = bOnlyGetData ? 1 : 0;
    m_xml_reader.GetPageList(m_listPages, 0);
    // An AAC tag has a second header byte, its packet type, before the sound data; other formats
    // have one byte.
    if (m_xml_reader.GetAudioType() == kAACAudioType) {
        m_nAudioTagHeaderLen = 2;
        m_bAddAdtsHeader = 1;
    } else {
        m_nAudioTagHeaderLen = 1;
    }
    m_reader.reset();
    RV_LOG_INFO_THIS("CLocalPlayback::Init,strXMLFile=" << strXMLFile << ", page num=" << m_listPages.size());

    if (m_xml_reader.IsNewVersion()) {
        CFlvMultiReader* multi = new CFlvMultiReader;
        m_reader.reset(multi);
        rv = multi->Init(m_strRecordDir, m_xml_reader.IsBegin0(), TRUE);
        for (const CSmartPointer<CSubRecord>& record : m_xml_reader.GetRecords()) {
            if (RV_SUCCEEDED(rv)) {
                rv = multi->AddFlv(record->GetRecordFile(),
                                   m_xml_reader.SingleTimeStamp() ? 0 : record->GetStartTimeStamp());
            }
        }
        // Without bNeedAllFiles the opening succeeds with files missing, and
        // BuildAVIndex_MultiRecord waits for them.
        if (RV_SUCCEEDED(rv) && bNeedAllFiles && !multi->IsGetAllFiles()) {
            rv = RV_ERROR_INVALID_STATE;
        }
    } else if (!IsSafeRelativePath(m_xml_reader.GetMainFlvFileName())) {
        rv = RV_ERROR_INVALID_ARG;
    } else {
        m_reader.reset(new CFlvReader);
        rv = m_reader->Init(m_strRecordDir + m_xml_reader.GetMainFlvFileName(), FALSE, TRUE);
    }
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("CLocalPlayback::Init, init error, strXMLFile=" << strXMLFile << ", rv=" << rv);
        m_reader.reset();
        return rv;
    }
    CKVFlvHeader header(1, 1);
    rv = m_reader->ReadHeader(header);
    if (RV_FAILED(rv)) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        m_reader.reset();
        return rv;
    }
    m_dwMainDataPos = m_reader->GetPos();
    m_dwMainStartTime = m_xml_reader.GetMainStartTime();
    m_dwLastPos = 0;

    m_subReader.Clear();
    if (m_xml_reader.HaveSubFlv()) {
        if (m_xml_reader.IsNewVersion()) {
            RV_ASSERT_FAILED("!m_xml_reader.IsNewVersion()");
        }
        // A sub file that cannot be read just ends at its first read.
        if (IsSafeRelativePath(m_xml_reader.GetSubFileName()) &&
            RV_SUCCEEDED(m_subReader.Init(m_strRecordDir + m_xml_reader.GetSubFileName(), FALSE, TRUE))) {
            CKVFlvHeader subHeader(1, 1);
            m_subReader.ReadHeader(subHeader);
        }
        m_dwSubDataPos = m_subReader.GetPos();
        m_dwSubStartTime = m_xml_reader.GetSubStartTime();
        m_dwCurrentSubTime = 0;
    } else {
        m_dwSubDataPos = kNone;
        m_dwSubStartTime = kNone;
        m_dwCurrentSubTime = kNone;
    }

    m_strXMLFile = strXMLFile;
    m_dwCurrentMainTime = 0;
    m_dwCurrentDataTime = 0;
    m_dwLastKeyTimeStamp = 0;
    m_bHaveAVIndex = 0;
    // Needs m_reader and m_dwMainDataPos, and can leave the reader at the last tag it checked,
    // which is why SeekMain follows.
    BuildAVIndex();
    // Each file's timeline is in its own tags' time.
    const DWORD total = m_xml_reader.GetTotalTimeStamp();
    m_mainTimeline.SetLength(MainTimelineLength());
    // With a total of 600000 and a sub file starting at 120000 the length is 480000; a start at or
    // past the total gives 0.
    m_subTimeline.SetLength(m_dwSubStartTime != kNone && total > m_dwSubStartTime ? total - m_dwSubStartTime : 0);
    m_subTimeline.Restart();
    SeekMain(m_dwMainDataPos);
    m_current_data = nullptr;
    m_mainTag = nullptr;
    return RV_OK;
}

int CLocalPlayback::BuildAVIndex()
{
    m_bHaveAVIndex = 0;
    m_bHaveVideo = m_xml_reader.HaveVideo(0, 0) ? 1 : 0;
    if (!m_bHaveVideo) {
        return RV_OK;
    }
    if (m_xml_reader.IsNewVersion()) {
        return BuildAVIndex_MultiRecord();
    }
    RV_LOG_INFO_THIS("CLocalPlayback::BuildAVIndex, m_bHaveVideo=" << m_bHaveVideo);
    const std::list<CVideoKeyTimeStampPos>& keys = m_xml_reader.GetVideoKeyFrameTimestamp();
    if (!keys.empty()) {
        m_listVideoKeys = keys;
        // The order matters: keys outside the data go first so that their times cannot shift the
        // others, and the times are settled before BuildAVCConfigures copies them into the
        // configurations.
        DropKeysOutsideData();
        PlaceKeys();
    }
    BuildAVCConfigures();
    m_bHaveAVIndex = m_listVideoKeys.empty() ? 0 : 1;
    return RV_OK;
}

int CLocalPlayback::BuildAVIndex_MultiRecord()
{
    // Building moves m_reader and would tear a running playback from its place, so a started
    // recording is left as it is and the wait is not renewed.
    if (m_bStart) {
        return RV_OK;
    }
    CFlvMultiReader* multi = dynamic_cast<CFlvMultiReader*>(m_reader.get());
    if (!multi) {
        return RV_OK;
    }
    if (!multi->IsGetAllFiles()) {
        m_timer.Schedule(this, CTimeValueWrapper(kRetryIndexSeconds), 1);
        return RV_OK;
    }
    RV_LOG_INFO_THIS("CLocalPlayback::BuildAVIndex_MultiRecord");
    m_listVideoKeys.clear();
    int index = 0;
    for (const CSmartPointer<CSubRecord>& record : m_xml_reader.GetRecords()) {
        // The index has to count the records in the order Init added them. With a base of 5000000,
        // a key at 1300 in its own file lies at 5001300 in the joined stream.
        const DWORD base = multi->GetRecordFullLen(index++);
        for (const CVideoKeyTimeStampPos& local : record->GetVideoKeys()) {
            CVideoKeyTimeStampPos key = local;
            key.m_dwTimeStamp += record->GetStartTimeStamp();
            key.m_dwFilePos += base;
            m_listVideoKeys.push_back(key);
        }
    }
    DropKeysOutsideData();
    PlaceKeys();
    BuildAVCConfigures();
    m_bHaveAVIndex = m_listVideoKeys.empty() ? 0 : 1;
    return RV_OK;
}

// Lets the key times run on where the recorded clock jumps. A jump is a key far behind the last
// one, or one far ahead that also lies past the known length; a gap inside the length is kept.
// Such a key is put one step after the last, and the following ones shift with it. After 598000
// and 600000, a key at 0 goes to 602000 if that is more than kMaxStepMs away, and a 2000 after it
// to 604000.
void CLocalPlayback::PlaceKeys()
{
    const DWORD length = MainTimelineLength();
    const int32_t maxStep = static_cast<int32_t>(CTagTimeline::kMaxStepMs);
    DWORD offset = 0;
    DWORD last = 0;
    DWORD step = 0;
    bool first = true;
    for (CVideoKeyTimeStampPos& key : m_listVideoKeys) {
        DWORD placed = key.m_dwTimeStamp + offset;
        // A configuration and its key frame share a time.
        const bool behind = static_cast<int32_t>(placed - last) < 0;
        // Taken as a signed 32-bit difference, so that a step back comes out negative instead of
        // huge.
        const int32_t off = static_cast<int32_t>(placed - (last + step));
        if (!first && ((behind && off < -maxStep) || (length != 0 && placed > length && off > maxStep))) {
            placed = last + step;
            offset = placed - key.m_dwTimeStamp;
        }
        // A key with the same time as the last keeps the step; a configuration and its key frame
        // would otherwise make it 0.
        if (!first && placed > last) {
            step = placed - last;
        }
        key.m_dwTimeStamp = placed;
        // A small step back is let through but does not lower the mark that later keys are
        // measured against.
        last = first ? placed : std::max(last, placed);
        first = false;
    }
}

DWORD CLocalPlayback::MainTimelineLength() const
{
    const DWORD total = m_xml_reader.GetTotalTimeStamp();
    // PlaceKeys takes 0 as an unknown length.
    return total > m_dwMainStartTime ? total - m_dwMainStartTime : 0;
}

void CLocalPlayback::OnTimer(CTimerWrapper* /*pTimer*/)
{
    BuildAVIndex_MultiRecord();
}

void CLocalPlayback::DropKeysOutsideData()
{
    const DWORD length = MainDataLength();
    m_listVideoKeys.remove_if([this, length](const CVideoKeyTimeStampPos& key) {
        if (key.m_dwFilePos >= m_dwMainDataPos && key.m_dwFilePos < length) {
            return false;
        }
        RV_LOG_WARN_THIS("CLocalPlayback, key position outside the data, pos=" << key.m_dwFilePos
                         << ", time=" << key.m_dwTimeStamp << ", len=" << length);
        return true;
    });
}

DWORD CLocalPlayback::MainDataLength() const
{
    LONGLONG length = 0;
    if (m_xml_reader.IsNewVersion()) {
        for (const CSmartPointer<CSubRecord>& record : m_xml_reader.GetRecords()) {
            length += FileSize(m_strRecordDir + record->GetRecordFile());
        }
    } else {
        length = FileSize(m_strRecordDir + m_xml_reader.GetMainFlvFileName());
    }
    // Key positions are DWORDs, so the length of a larger recording is capped here instead of
    // wrapping to a small one.
    return static_cast<DWORD>(std::min<LONGLONG>(length, kNone));
}

// Reads with ReadMainTag, not PlayMainTag, so the timeline is not touched. The reader's position
// is lost; Init seeks back itself, and after a build from the timer Reset does. One key that
// cannot be read empties the whole list, as the other positions come from the same index, and
// m_bHaveAVIndex then stays 0.
int CLocalPlayback::BuildAVCConfigures()
{
    if (m_listVideoKeys.empty()) {
        return RV_OK;
    }
    for (const CVideoKeyTimeStampPos& key : m_listVideoKeys) {
        if (key.m_byIsConfig == 0) {
            continue;
        }
        m_reader->Seek(key.m_dwFilePos, SEEK_SET);
        if (m_reader->GetPos() != key.m_dwFilePos) {
            RV_ASSERT_FAILED("dwPos == kp.m_dwPos");
        }
        CSmartPointer<CKVFlvTag> tag = ReadMainTag();
        if (!tag.Get()) {
            RV_LOG_WARN_THIS("CLocalPlayback::BuildAVCConfigures,read error,pos=" << key.m_dwFilePos);
            m_listVideoKeys.clear();
            break;
        }
        if (tag->GetTagType() != TAG_TYPE_VIDEO) {
            continue;
        }
        BYTE head[2] = {};
        tag->GetData()->Peek(head, sizeof(head));
        if ((head[0] & 0x0F) != FLV_VIDEO_CODEC_AVC) {
            RV_ASSERT_FAILED("videoCodec == FLV_VIDEO_CODEC_AVC");
            return RV_OK;
        }
        // 0x17 is an FLV key frame in AVC. Only a configuration packet is kept, under the key's
        // placed time rather than the tag's own.
        if (head[0] == 0x17 && head[1] == AVC_PACKAGE_CONFIG) {
            m_listAVCConfigures.push_back(CAVCConfigureTime{key.m_dwTimeStamp, tag});
        }
    }
    if (m_listVideoKeys.empty()) {
        return RV_OK;
    }
    const size_t verify = std::min(m_listVideoKeys.size(), kVerifiedKeys);
    size_t verified = 0;
    for (const CVideoKeyTimeStampPos& key : m_listVideoKeys) {
        if (key.m_byIsConfig != 0) {
            continue;
        }
        m_reader->Seek(key.m_dwFilePos, SEEK_SET);
        if (!ReadMainTag().Get()) {
            RV_LOG_WARN_THIS("CLocalPlayback::BuildAVCConfigures,read error1");
            m_listVideoKeys.clear();
            break;
        }
        if (++verified > verify) {
            break;
        }
    }
    return RV_OK;
}

int CLocalPlayback::SaveAVIndex()
{
    if (m_listVideoKeys.empty()) {
        return RV_OK;
    }
    // Swaps the last three characters: record.xml becomes record.idx. The min keeps a shorter name
    // from underflowing.
    const std::string name = m_strXMLFile.substr(0, m_strXMLFile.size() - std::min<size_t>(3, m_strXMLFile.size())) +
                             "idx";
    CSmartPointer<IKVFile> file(CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_SIMPLE));
    if (!file.Get() || RV_FAILED(file->fopen(name, "wb"))) {
        return RV_ERROR_FAILURE;
    }
    // Only the first 2048 keys are saved: 3000 keys still make 16384 bytes.
    const DWORD count = std::min<DWORD>(static_cast<DWORD>(m_listVideoKeys.size()), kMaxSavedKeys);
    CDataPackage buffer(count * kSavedKeyLen);
    CByteStreamT<CDataPackage, CLittleEndianConvertor> stream(buffer);
    DWORD written = 0;
    for (auto it = m_listVideoKeys.begin(); written < count; ++it, ++written) {
        stream << it->m_dwTimeStamp << it->m_dwFilePos;
    }
    const std::string bytes = buffer.FlattenPackage();
    file->fwrite(bytes);
    file->fclose();
    m_bHaveAVIndex = 1;
    return RV_OK;
}

void CLocalPlayback::SetAddAdtsHeader(BOOL bAdd)
{
    m_bAddAdtsHeader = bAdd ? 1 : 0;
    // ADTS headers describe AAC frames, so the request is dropped for other sound.
    if (m_bAddAdtsHeader && m_xml_reader.GetAudioType() != kAACAudioType) {
        RV_ASSERT_FAILED("m_xml_reader.GetAudioType() == 10");
        m_bAddAdtsHeader = 0;
    }
}

int CLocalPlayback::Reset()
{
    // A reader still at the first tag, as straight after Init, needs no rewind. Playing moves it,
    // and so does an index built from the timer.
    if (m_reader && m_dwMainDataPos != kNone && m_reader->GetPos() != m_dwMainDataPos) {
        SeekMain(m_dwMainDataPos);
        if (m_dwSubDataPos != kNone && m_subReader.GetPos() != m_dwSubDataPos) {
            m_subReader.Seek(m_dwSubDataPos, SEEK_SET);
            m_subTimeline.Restart();
            m_dwCurrentSubTime = 0;
        }
        SeekData(0);
        m_listPages.clear();
        m_xml_reader.GetPageList(m_listPages, 0);
        m_dwCurrentMainTime = 0;
        m_dwCurrentDataTime = 0;
        m_dwLastKeyTimeStamp = 0;
        RV_LOG_INFO_THIS("CLocalPlayback::Reset,page num=" << m_listPages.size());
    }
    m_mainTag = nullptr;
    m_pendingAVCConfigure = nullptr;
    m_current_data = nullptr;
    m_shownAtSeek.Clear();
    return RV_OK;
}

int CLocalPlayback::SeekData(DWORD dwTime)
{
    m_current_data = nullptr;
    m_shownAtSeek.Clear();
    // dwTime counts from the start of the main file, the data items from that of the recording:
    // 5000 with a main start of 2000 looks up 7000.
    m_xml_reader.SetDataItemTimeStamp(dwTime + m_dwMainStartTime, m_current_data);
    m_dwCurrentDataTime = m_current_data ? m_current_data->m_dwStart : 0;
    return RV_OK;
}

// Gives the tag as the reader returns it, without placing its time, which is what the index work
// needs; a failed read gives an empty pointer.
CSmartPointer<CKVFlvTag> CLocalPlayback::ReadMainTag()
{
    CSmartPointer<CKVFlvTag> tag;
    if (RV_FAILED(m_reader->GetNextTag(tag.ParaInOut()))) {
        return CSmartPointer<CKVFlvTag>();
    }
    return tag;
}

CSmartPointer<CKVFlvTag> CLocalPlayback::PlayMainTag()
{
    CSmartPointer<CKVFlvTag> tag = ReadMainTag();
    if (tag.Get()) {
        m_mainTimeline.Place(*tag.Get());
    }
    return tag;
}

CSmartPointer<CKVFlvTag> CLocalPlayback::PlaySubTag()
{
    CSmartPointer<CKVFlvTag> tag;
    if (RV_FAILED(m_subReader.GetNextTag(tag.ParaInOut())) || !tag.Get()) {
        return CSmartPointer<CKVFlvTag>();
    }
    m_subTimeline.Place(*tag.Get());
    return tag;
}

void CLocalPlayback::SeekMain(DWORD dwPos, DWORD dwKeyTime)
{
    m_reader->Seek(dwPos, SEEK_SET);
    // A seek has to restart the timeline as well, or the next tag would be placed against the one
    // read before the seek. Given a key time, it goes on from there.
    if (dwKeyTime == kNone) {
        m_mainTimeline.Restart();
    } else {
        m_mainTimeline.RestartAt(dwKeyTime);
    }
}
