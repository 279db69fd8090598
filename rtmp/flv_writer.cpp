/*
 * Writes an FLV file tag by tag through a file object. The audio, video and script-data calls add
 * a prefix byte or closing bytes where needed and all end in the Write that takes a stream index,
 * which makes the time relative, encodes the tag and puts it at the current position. Init has to
 * succeed before any tag is written, and a stream has to be registered before the calls that build
 * its first byte.
 */
#include "rtmp/flv_writer.h"

#include <unistd.h>

#include <cerrno>

#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "media/flv_header.h"
#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/amf/amf_string.h"

namespace {

// Closes a script-data body, as the object end marker does.
const BYTE kScriptEnd[] = {0x00, 0x00, 0x09};

}  // namespace

CFlvWriter::~CFlvWriter()
{
    // Closes the file for an owner that did not call Finished; after Finished this does nothing.
    Finished();
}

int CFlvWriter::Init(const std::string& strFileName, DWORD dwBaseTimeStamp, BOOL bAppend, int nLayout)
{
    // Kept when appending too, so tags added to an existing file are also timed relative to this
    // base.
    m_dwBaseTimeStamp = dwBaseTimeStamp;
    m_file = CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_BUFFER);
    RV_ASSERT_RETURN(m_file, RV_ERROR_NULL_POINTER);

    const int rv = m_file->fopen(strFileName, bAppend ? "r+b" : "wb");
    if (RV_FAILED(rv)) {
        // Without a file object later writes return 10015 instead of using a file that did not
        // open.
        m_file = nullptr;
        RV_LOG_INFO_THIS("can't open the file=" << strFileName << ", rv =" << rv);
        return rv;
    }
    // The position is the start of the file here, so the owner has to Seek to the end before
    // adding tags, or it overwrites the header.
    if (bAppend) {
        return RV_OK;
    }

    // Each test rules out the other kind: LAYOUT_AUDIO gives 1 audio and 0 video, LAYOUT_VIDEO 0
    // and 1, any other value 1 and 1.
    const WORD audioNum = nLayout == LAYOUT_VIDEO ? 0 : 1;
    const WORD videoNum = nLayout == LAYOUT_AUDIO ? 0 : 1;
    CKVFlvHeader header(audioNum, videoNum);
    CFlashStream stream(header.GetEncodeLen());
    header.Encode(stream);
    const size_t len = m_file->fwrite(stream.GetReadPtr(), header.GetEncodeLen());
    RV_ASSERT(len == header.GetEncodeLen());
    return RV_OK;
}

int CFlvWriter::CreateAudioStream(FlvSoundType type, FlvSoundRate rate, BOOL b8Bit, BOOL bMono, DWORD& dwIndex)
{
    // The table size before the push is the new index: the first stream gets 0, the second 1.
    dwIndex = static_cast<DWORD>(m_audio_array.size());
    // The sound format is the same for the whole stream, so its first tag byte is built once and
    // stored.
    m_audio_array.push_back(CKVFlvTag::GetAudioType(type, rate, b8Bit, bMono));
    return RV_OK;
}

int CFlvWriter::CreateVideoStream(FlvVideoCodec codec, DWORD& dwIndex)
{
    dwIndex = static_cast<DWORD>(m_video_array.size());
    // Only the codec is stored, because the first byte of a video tag also depends on the frame
    // and is built for each one.
    m_video_array.push_back(codec);
    return RV_OK;
}

int CFlvWriter::CreateMetaData(DWORD duration, DWORD width, DWORD height, DWORD videodatarate, DWORD framerate,
                               DWORD videocodecid, DWORD audiodatarate, double audiodelay, DWORD audiocodecid,
                               BYTE /*byReserved*/, DWORD& dwPos, DWORD& dwLen, BYTE byAllMembers)
{
    const bool all = byAllMembers != 0;
    CAmfECMAArray array(0);
    if (all || duration) {
        array.Set("duration", static_cast<double>(duration));
    }
    // A width of 1280 with a height of 0 leaves both members out.
    if (all || (width && height)) {
        array.Set("width", static_cast<double>(width));
        array.Set("height", static_cast<double>(height));
    }
    if (all || videodatarate) {
        array.Set("videodatarate", static_cast<double>(videodatarate));
    }
    if (all || framerate) {
        array.Set("framerate", static_cast<double>(framerate));
    }
    if (all || videocodecid) {
        array.Set("videocodecid", static_cast<double>(videocodecid));
    }
    if (all || audiodatarate) {
        // The delay has no test of its own: without byAllMembers a nonzero delay is dropped when
        // audiodatarate is 0.
        array.Set("audiodatarate", static_cast<double>(audiodatarate));
        array.Set("audiodelay", audiodelay);
    }
    if (all || audiocodecid) {
        array.Set("audiocodecid", static_cast<double>(audiocodecid));
    }
    // Time 0 is never later than the base, so the tag is written at 0 whatever base Init was
    // given.
    return WriteData(0, "onMetaData", array, &dwPos, &dwLen);
}

int CFlvWriter::WriteData(UI24 dwTimeStamp, const std::string& strName, CAmfECMAArray& array, DWORD* pdwPos,
                          DWORD* pdwLen)
{
    CAmfString name(strName, 0);
    // The stream is sized from its three parts, so each GetEncodeLen has to agree with what its
    // Encode writes.
    CFlashStream os(name.GetEncodeLen() + array.GetEncodeLen() + sizeof(kScriptEnd));
    int rv = name.Encode(os);
    if (RV_SUCCEEDED(rv)) {
        rv = array.Encode(os);
    }
    if (RV_SUCCEEDED(rv)) {
        rv = os.PutData(kScriptEnd, sizeof(kScriptEnd));
    }
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    return Write(TAG_TYPE_DATA, dwTimeStamp, *os.GetBuf(), 0, pdwPos, pdwLen);
}

int CFlvWriter::WriteData(UI24 dwTimeStamp, CDataPackage& body, BOOL bComplete, DWORD dwStreamIndex, DWORD* pdwPos)
{
    int rv = RV_OK;
    if (bComplete) {
        rv = Write(TAG_TYPE_DATA, dwTimeStamp, body, dwStreamIndex, pdwPos);
    } else {
        const DWORD len = body.GetPackageLength();
        CFlashStream os(len + sizeof(kScriptEnd));
        // Peek copies without consuming the caller's package. Forward then counts the copied bytes
        // as written, so that the end bytes land behind them: a body of 100 bytes fills 103.
        body.Peek(os.GetWritePtr(), len);
        os.Forward(len, FALSE);
        os.PutData(kScriptEnd, sizeof(kScriptEnd));
        rv = Write(TAG_TYPE_DATA, dwTimeStamp, *os.GetBuf(), dwStreamIndex, pdwPos);
    }
    RV_ASSERT(RV_SUCCEEDED(rv));
    return RV_OK;
}

int CFlvWriter::Write(TagType tagType, UI24 dwTimeStamp, CDataPackage& body, DWORD dwStreamIndex, DWORD* pdwPos,
                      DWORD* pdwLen)
{
    RV_ASSERT_RETURN(m_file, RV_ERROR_INVALID_STATE);

    // A time before the base would wrap around to the far future.
    const DWORD relative = dwTimeStamp >= m_dwBaseTimeStamp ? dwTimeStamp - m_dwBaseTimeStamp : 0;
    // The tag takes the time as 24 low bits and a separate high byte: 0x01000010 becomes 0x000010
    // and 0x01. Without the high byte the time would wrap after 16777215 ms, about 4 hours 39
    // minutes.
    CSmartPointer<CKVFlvTag> tag(
        new CKVFlvTag(tagType, relative & 0xFFFFFF, body, dwStreamIndex, static_cast<UI8>(relative >> 24)));
    const DWORD len = tag->GetEncodeLen();
    CFlashStream stream(len);
    const int rv = tag->Encode(stream);
    // Encoding is finished before the file is touched, so a tag that fails here leaves no bytes in
    // it.
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Taken before the write, so it is the offset of the tag's first byte, the one to Seek to for
    // rewriting it.
    if (pdwPos) {
        *pdwPos = GetPos();
    }
    const size_t nWrite = m_file->fwrite(stream.GetReadPtr(), len);
    RV_ASSERT_RETURN(nWrite == len, RV_ERROR_FAILURE);
    // Set only after a full write; on a short write pdwPos may already be filled while pdwLen is
    // not.
    if (pdwLen) {
        *pdwLen = len;
    }
    return RV_OK;
}

int CFlvWriter::Write(UI24 dwTimeStamp, CDataPackage& body, TagType tagType)
{
    // The body already holds its first tag byte, so this goes to the overloads that add no prefix.
    switch (tagType) {
    case TAG_TYPE_AUDIO:
        return WriteAudio(dwTimeStamp, body, 0);
    case TAG_TYPE_VIDEO:
        return WriteVideo(dwTimeStamp, body, 0);
    default:
        RV_ASSERT(tagType == TAG_TYPE_DATA);
        return Write(TAG_TYPE_DATA, dwTimeStamp, body, 0);
    }
}

int CFlvWriter::WriteAudio(UI24 dwTimeStamp, CDataPackage& body, DWORD dwStreamIndex, DWORD* pdwPos)
{
    return Write(TAG_TYPE_AUDIO, dwTimeStamp, body, dwStreamIndex, pdwPos);
}

int CFlvWriter::WriteVideo(UI24 dwTimeStamp, CDataPackage& body, DWORD dwStreamIndex, DWORD* pdwPos)
{
    return Write(TAG_TYPE_VIDEO, dwTimeStamp, body, dwStreamIndex, pdwPos);
}

// With the stream index first, the payload comes bare and the prefix is added; with the time
// first, the body has to contain it already.
int CFlvWriter::WriteAudio(DWORD dwStreamIndex, const std::string& strData, UI24 dwTimeStamp)
{
    BYTE byPrefix = 0;
    const int rv = GetAudioPrefix(dwStreamIndex, byPrefix);
    if (RV_FAILED(rv)) {
        return rv;
    }
    return WritePrefixed(TAG_TYPE_AUDIO, byPrefix, strData, dwStreamIndex, dwTimeStamp);
}

int CFlvWriter::WriteVideo(DWORD dwStreamIndex, FlvVideoFrame frame, const std::string& strData, UI24 dwTimeStamp)
{
    BYTE byPrefix = 0;
    const int rv = GetVideoPrefix(dwStreamIndex, frame, byPrefix);
    if (RV_FAILED(rv)) {
        return rv;
    }
    return WritePrefixed(TAG_TYPE_VIDEO, byPrefix, strData, dwStreamIndex, dwTimeStamp);
}

int CFlvWriter::WriteVideo(DWORD dwStreamIndex, FlvVideoFrame frame, CDataPackage& body, UI24 dwTimeStamp)
{
    BYTE byPrefix = 0;
    int rv = GetVideoPrefix(dwStreamIndex, frame, byPrefix);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // The prefix heads a chain over a duplicate of the caller's package, so
    // the caller's read pointer and links stay as they are.
    CDataPackage* rest = body.DuplicatePackage();
    RV_ASSERT_RETURN(rest, RV_ERROR_OUT_OF_MEMORY);
    // DONT_DELETE because the byte lives on this function's stack; the package must not be used
    // after the return.
    CDataPackage prefix(1, reinterpret_cast<LPCSTR>(&byPrefix), CDataPackage::DONT_DELETE, 1);
    prefix.Append(rest);
    rv = WriteVideo(dwTimeStamp, prefix, dwStreamIndex);
    // The tag has been written or has failed by now, so the duplicate is released on both paths
    // before rv is returned.
    rest->DestroyPackage();
    return rv;
}

int CFlvWriter::Seek(long offset, int origin)
{
    RV_ASSERT_RETURN(m_file, RV_ERROR_INVALID_STATE);
    return m_file->fseek(offset, origin);
}

int CFlvWriter::Truncate()
{
    RV_ASSERT_RETURN(m_file, RV_ERROR_INVALID_STATE);
    // truncate works on the file by name and knows nothing of bytes the file object still holds;
    // unflushed, they could reach the file after the cut.
    if (RV_FAILED(m_file->fflush())) {
        return RV_ERROR_FAILURE;
    }
    const off_t at = m_file->ftell();
    if (at < 0 || truncate(m_file->GetFileName().c_str(), at) != 0) {
        RV_LOG_WARN_THIS("can't cut the file=" << m_file->GetFileName() << " at " << at << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    // The file position has not moved, so the next tag goes where the file now ends.
    return RV_OK;
}

DWORD CFlvWriter::GetPos()
{
    // Position 0 is a valid answer, so a missing file needs a value of its own.
    return m_file ? static_cast<DWORD>(m_file->ftell()) : 0xFFFFFFFF;
}

void CFlvWriter::Flush()
{
    if (m_file) {
        m_file->fflush();
    }
}

void CFlvWriter::Finished()
{
    if (m_file) {
        m_file->fclose();
        // Clearing the pointer makes a second call do nothing.
        m_file = nullptr;
    }
}

int CFlvWriter::GetAudioPrefix(DWORD dwStreamIndex, BYTE& byPrefix) const
{
    // An index equal to the table size is already refused: with two streams only 0 and 1 pass.
    RV_ASSERT_RETURN(dwStreamIndex < m_audio_array.size(), RV_ERROR_INVALID_ARG);
    byPrefix = m_audio_array[dwStreamIndex];
    return RV_OK;
}

int CFlvWriter::GetVideoPrefix(DWORD dwStreamIndex, FlvVideoFrame frame, BYTE& byPrefix) const
{
    RV_ASSERT_RETURN(dwStreamIndex < m_video_array.size(), RV_ERROR_INVALID_ARG);
    byPrefix = CKVFlvTag::GetVideoType(frame, m_video_array[dwStreamIndex]);
    return RV_OK;
}

int CFlvWriter::WritePrefixed(TagType tagType, BYTE byPrefix, const std::string& strData, DWORD dwStreamIndex,
                              UI24 dwTimeStamp)
{
    // An empty payload would give a tag holding nothing but its prefix byte.
    RV_ASSERT_RETURN(!strData.empty(), RV_ERROR_INVALID_ARG);
    const DWORD len = static_cast<DWORD>(strData.size());
    // One byte more than the payload, for the prefix: 100 bytes of data make a body of 101.
    CFlashStream os(len + 1);
    os.PutUI8(byPrefix);
    os.PutData(reinterpret_cast<const BYTE*>(strData.data()), len);
    return Write(tagType, dwTimeStamp, *os.GetBuf(), dwStreamIndex);
}
