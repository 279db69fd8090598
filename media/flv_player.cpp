/*
 * Plays one FLV file through a CFlvReader, which exists from a successful Start until Stop and
 * marks the player as started. Start reads the header and, unless IsOfficeVersion holds, the two
 * script tags; ReadNextPackage then pulls one tag per call and hands out a duplicate of its body.
 * BuildAVIndex fills the list that Skip searches for a file position. Skip and ReadNextPackage
 * share m_bSkip: a successful jump sets it and the next key frame clears it. Stop drops the reader
 * together with both indexes, so they must be built again for the next file.
 */
#include "media/flv_player.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/config_reader.h"
#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"

namespace {

constexpr char kAVIndexHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AVindex>";
constexpr char kDataIndexHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><DataIndex>";
constexpr char kAVElement[] = "<index";
constexpr char kDataElement[] = "<pagechange";
constexpr char kElementEnd[] = "/>";
// What the FLV writer puts behind the data of a script tag.
constexpr char kScriptEnd[] = {0x00, 0x00, 0x09};
constexpr DWORD kScriptEndLen = sizeof(kScriptEnd);

// Decimal the way atol reads it, kept to 32 bits.
DWORD ToDword(const std::string& text)
{
    // Text without leading digits gives 0, and a value beyond 32 bits keeps its low half:
    // "4294967297" becomes 1.
    return static_cast<DWORD>(strtoll(text.c_str(), nullptr, 10));
}

// Calls parse on the text of each element after the header: from the end
// of the element's name to the next "/>". The AV index resumes its search
// at that "/>" and ends with 0 at an element without one; the data index
// resumes after the element's name and keeps the last result. Otherwise
// the result is the last parse result (0 without elements); 10001 without
// the header.
template <class Parse>
int ScanElements(const std::string& xml, const char* header, const char* name, bool dataIndex, Parse parse)
{
    size_t at = xml.find(header);
    if (at == std::string::npos) {
        return RV_ERROR_FAILURE;
    }
    at += strlen(header);
    int rv = RV_OK;
    while ((at = xml.find(name, at)) != std::string::npos) {
        // For <index timestamp="5" pos="9"/> the text handed to parse starts at the space after
        // the name and stops before "/>".
        const size_t begin = at + strlen(name);
        const size_t end = xml.find(kElementEnd, begin);
        if (end == std::string::npos) {
            return dataIndex ? rv : RV_OK;
        }
        // A failed element does not stop the scan; the result of a later one replaces its code.
        rv = parse(xml.substr(begin, end - begin));
        at = dataIndex ? begin : end;
    }
    return rv;
}

}  // namespace

CFLVPlayer::CFLVPlayer() = default;

CFLVPlayer::~CFLVPlayer()
{
    Stop();
}

BOOL CFLVPlayer::HaveCacheFile(const std::string& filename)
{
    // The name is checked before it is joined to the folder, because the path is a plain
    // concatenation and access would follow whatever it spells.
    if (!IsSafeRelativePath(filename)) {
        return FALSE;
    }
    const std::string path = std::string(GetRPHome(TRUE)) + filename;
    return access(path.c_str(), R_OK) == 0 ? TRUE : FALSE;
}

int CFLVPlayer::Start(const std::string& filename, BOOL bCache, WORD& wAudioNum, WORD& wVideoNum,
                      CDataPackage*& pFirstScript, CDataPackage*& pSecondScript, CDataPackage*& pIndex)
{
    // A started player has to be stopped before it can open another file.
    RV_ASSERT_RETURN(!m_pReader, RV_ERROR_INVALID_STATE);
    RV_ASSERT_RETURN(!filename.empty(), RV_ERROR_INVALID_ARG);
    if (filename.find('.') == std::string::npos) {
        RV_LOG_INFO_THIS("wrong filename, filename=" << filename);
        return RV_ERROR_INVALID_ARG;
    }
    if (!IsSafeRelativePath(filename)) {
        RV_LOG_ERROR_THIS("unsafe filename=" << filename);
        return RV_ERROR_INVALID_ARG;
    }

    const std::string path = std::string(GetRPHome(bCache)) + filename;
    // A failure in any step from here to the script tags drops this reader again, so that a later
    // Start is not refused as already started.
    m_pReader.reset(new CFlvReader);
    // Opened as a finished file: running out of data is then an error code, not a 0 that asks for
    // another try.
    int rv = m_pReader->Init(path, FALSE, TRUE);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("can't open the file=" << path);
    }
    CKVFlvHeader header(1, 1);
    if (RV_SUCCEEDED(rv)) {
        rv = m_pReader->ReadHeader(header);
    }
    CSmartPointer<CKVFlvTag> scripts[2];
    if (RV_SUCCEEDED(rv)) {
        header.GetAVNumber(wAudioNum, wVideoNum);
        // Such a file has no leading script tags to fetch. The reader stays open at the first tag,
        // and the three package pointers keep what the caller put there.
        if (header.IsOfficeVersion()) {
            if (wAudioNum > 1 || wVideoNum > 1) {
                RV_ASSERT_FAILED("nAudioNum <=1 && nVideoNum <=1");
            }
            return RV_OK;
        }
        // A multi-stream file opens with two script tags.
        for (CSmartPointer<CKVFlvTag>& tag : scripts) {
            rv = ReadTag(tag);
            if (RV_FAILED(rv)) {
                break;
            }
            if (tag->GetTagType() != TAG_TYPE_DATA) {
                RV_ASSERT_FAILED("tag->GetTagType() == TAG_TYPE_DATA");
            }
        }
    }
    if (RV_FAILED(rv)) {
        RV_LOG_INFO_THIS("CAN'T START, RV=" << rv);
        m_pReader.reset();
        return rv;
    }
    // The tags are released when Start returns, so the caller gets duplicates. Either pointer is
    // null when its tag carries no data.
    pFirstScript = DuplicateBody(*scripts[0].Get());
    pSecondScript = DuplicateBody(*scripts[1].Get());
    if (pSecondScript) {
        CutScriptEnd(*pSecondScript);
    }
    return RetriveIndex(pIndex);
}

int CFLVPlayer::ReadTag(CSmartPointer<CKVFlvTag>& tag)
{
    const int rv = m_pReader->GetNextTag(tag.ParaInOut());
    // Turns a 0 without a tag into 10001, which lets callers dereference the tag after checking
    // the result alone.
    return RV_SUCCEEDED(rv) && !tag.Get() ? RV_ERROR_FAILURE : rv;
}

CDataPackage* CFLVPlayer::DuplicateBody(const CKVFlvTag& tag)
{
    // The tag destroys its own package when it goes, so the caller needs a separate one to own.
    return tag.GetData() ? tag.GetData()->DuplicatePackage() : nullptr;
}

void CFLVPlayer::CutScriptEnd(CDataPackage& body)
{
    const DWORD len = body.GetPackageLength();
    // The body must be longer than the marker; one of 3 bytes or fewer is left uncut.
    if (len <= kScriptEndLen) {
        RV_ASSERT_FAILED("dwLen > 3");
        return;
    }
    char end[kScriptEndLen];
    body.Peek(end, kScriptEndLen, len - kScriptEndLen);
    if (memcmp(end, kScriptEnd, kScriptEndLen) != 0) {
        RV_ASSERT_FAILED("memcmp(buf,\"\\x00\\x00\\x09\",3) == 0");
        return;
    }
    // A body of 20 bytes is split at 17: it keeps the first 17, and the 3 split off are a package
    // of their own that must be destroyed here.
    if (CDataPackage* rest = body.Disjoint(len - kScriptEndLen)) {
        rest->DestroyPackage();
    }
}

int CFLVPlayer::ReadNextPackage(DWORD& dwTimeStamp, DWORD& dwStreamIndex, TagType& type, BOOL& bKey,
                                CDataPackage*& pData)
{
    RV_ASSERT_RETURN(m_pReader, RV_ERROR_INVALID_STATE);
    for (;;) {
        // Declared inside the loop so that each round starts with an empty pointer, as GetNextTag
        // expects, and a withheld frame is released before the next read.
        CSmartPointer<CKVFlvTag> tag;
        const int rv = ReadTag(tag);
        if (RV_FAILED(rv)) {
            return rv;
        }
        // Written before the skip test, so withheld frames pass through these outputs too; if the
        // reader then fails, they describe the last withheld frame while pData is untouched.
        dwTimeStamp = tag->GetTimeStampAll();
        dwStreamIndex = tag->GetStreamID();
        type = tag->GetTagType();
        bKey = FALSE;
        if (type == TAG_TYPE_VIDEO) {
            // Without a body this stays 0, which gives frame type 0. A first byte of 0x17 gives
            // frame type 1, a key frame, and codec 7.
            BYTE first = 0;
            if (tag->GetData()) {
                tag->GetData()->Peek(&first, 1);
            }
            FlvVideoFrame frame;
            FlvVideoCodec codec;
            CKVFlvTag::AnalyzeVideoType(first, frame, codec);
            if (frame == FLV_VIDEO_FRAME_KEY) {
                m_bSkip = FALSE;
                bKey = TRUE;
            } else if (m_bSkip) {
                // Decoding cannot begin at a frame that depends on earlier ones, so video is
                // dropped until a key frame. Audio and script tags are still handed out meanwhile.
                continue;
            }
        }
        pData = DuplicateBody(*tag.Get());
        if (type == TAG_TYPE_DATA && pData) {
            CutScriptEnd(*pData);
        }
        return RV_OK;
    }
}

int CFLVPlayer::Skip(DWORD dwTimeStamp)
{
    RV_LOG_INFO_THIS("timestamp=" << dwTimeStamp);
    if (!m_pReader) {
        return RV_OK;
    }
    for (const CAVIndex& entry : m_avIndex) {
        // Takes the first match in list order, so entries have to be added by rising time. With
        // entries at 1000, 3000 and 5000, a skip to 2000 lands on 3000.
        if (entry.m_dwTimeStamp >= dwTimeStamp) {
            // Video is withheld only after the jump worked; a failed seek also returns 0 but
            // leaves m_bSkip as it was.
            if (RV_SUCCEEDED(m_pReader->Seek(static_cast<long>(entry.m_dwPos), SEEK_SET))) {
                m_bSkip = TRUE;
            }
            return RV_OK;
        }
    }
    RV_LOG_INFO_THIS("can't find the skip time stamp=" << dwTimeStamp);
    return RV_OK;
}

int CFLVPlayer::BuildAVIndex(const std::string& xml)
{
    return ScanElements(xml, kAVIndexHeader, kAVElement, false, [this](const std::string& element) {
        CAVIndex entry;
        const int rv = GetAVIndexElement(element, entry.m_dwTimeStamp, entry.m_dwPos);
        // An entry lacking an attribute is left out. Good ones are appended to those already
        // listed, so a second call adds to the index.
        if (RV_SUCCEEDED(rv)) {
            m_avIndex.push_back(entry);
        }
        return rv;
    });
}

int CFLVPlayer::BuildDataIndex(const std::string& xml)
{
    return ScanElements(xml, kDataIndexHeader, kDataElement, true, [this](const std::string& element) {
        CDataIndex entry;
        const int rv = GetDataIndexElement(element, entry.m_strInfo, entry.m_dwID, entry.m_dwTimeStamp, entry.m_dwPos);
        if (RV_SUCCEEDED(rv)) {
            m_dataIndex.push_back(entry);
        }
        return rv;
    });
}

int CFLVPlayer::GetAVIndexElement(const std::string& element, DWORD& dwTimeStamp, DWORD& dwPos)
{
    std::string value;
    int rv = GetSubStringFromXMLElement(element, "timestamp=", value);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Already written when "pos=" turns out to be missing, so the outputs count only on a result
    // of 0.
    dwTimeStamp = ToDword(value);
    rv = GetSubStringFromXMLElement(element, "pos=", value);
    if (RV_FAILED(rv)) {
        return rv;
    }
    dwPos = ToDword(value);
    return RV_OK;
}

int CFLVPlayer::GetDataIndexElement(const std::string& element, std::string& strTitle, DWORD& dwID,
                                    DWORD& dwTimeStamp, DWORD& dwPos)
{
    int rv = GetSubStringFromXMLElement(element, "title=", strTitle);
    if (RV_FAILED(rv)) {
        return rv;
    }
    std::string value;
    rv = GetSubStringFromXMLElement(element, "id=", value);
    if (RV_FAILED(rv)) {
        return rv;
    }
    dwID = ToDword(value);
    // The time and position attributes are spelled as in the AV index, so its reader serves both.
    return GetAVIndexElement(element, dwTimeStamp, dwPos);
}

int CFLVPlayer::GetSubStringFromXMLElement(const std::string& element, const std::string& name, std::string& value)
{
    const size_t at = element.find(name);
    if (at == std::string::npos) {
        return RV_ERROR_FAILURE;
    }
    // In ' pos="40"' the name is found at 1 and the quotes at 5 and 8, so the value is the 2
    // characters from 6. An empty pair of quotes succeeds with an empty value.
    const size_t open = element.find('"', at + name.size());
    if (open == std::string::npos) {
        return RV_ERROR_FAILURE;
    }
    const size_t close = element.find('"', open + 1);
    if (close == std::string::npos) {
        return RV_ERROR_FAILURE;
    }
    value = element.substr(open + 1, close - open - 1);
    return RV_OK;
}

int CFLVPlayer::RetriveIndex(CDataPackage*& /*pIndex*/)
{
    return RV_OK;
}

void CFLVPlayer::Stop()
{
    // Without a reader the indexes are kept too, so one built before Start survives a Stop in
    // between.
    if (!m_pReader) {
        return;
    }
    m_pReader.reset();
    m_avIndex.clear();
    m_dataIndex.clear();
}
