/*
 * Reads an FLV file tag by tag through the IKVFile interface, from disk or from a package in
 * memory. Init opens the input, ReadHeader must follow while the position is still at the start,
 * and GetNextTag then reads a tag header, learns the body length from it and reads the body.
 * m_nLastPos moves only past the file header and whole tags; a growing file is read again from
 * there after an incomplete tag, and SetFinish reopens there. m_bFinished decides whether missing
 * bytes are an error or a reason to try later.
 */
#include "media/flv_reader.h"

#include <sys/stat.h>

#include <cstdio>

#include "base/kv_file_factory.h"
#include "base/kv_file_package.h"
#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "media/flv_header.h"
#include "media/flv_tag.h"

namespace {

constexpr char kReadMode[] = "rb";
constexpr DWORD kPreviousTagSizeLen = 4;

}  // namespace

LONGLONG CFlvReader::FileSizeByName(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 ? static_cast<LONGLONG>(st.st_size) : -1;
}

CFlvReader::CFlvReader() : m_bFinished(FALSE), m_nLastPos(0), m_nFileLen(-1), m_bMemoryInput(FALSE) {}

CFlvReader::~CFlvReader()
{
    CFlvReader::Clear();
}

int CFlvReader::Open(int fileType, const std::string& name)
{
    m_flvFile = CKVFileFactory::CreateKVFile(static_cast<CKVFileFactory::KV_FILE_TYPE>(fileType));
    RV_ASSERT_RETURN(m_flvFile.Get(), RV_ERROR_OUT_OF_MEMORY);
    const int rv = m_flvFile->fopen(name, kReadMode);
    if (RV_FAILED(rv)) {
        // A set m_flvFile means an open input to Init, so a failed open must not leave one behind.
        m_flvFile = nullptr;
    }
    return rv;
}

int CFlvReader::Init(const std::string& strPath, BOOL /*bBegin0*/, BOOL bFinished)
{
    if (m_flvFile.Get()) {
        return RV_ERROR_INVALID_STATE;
    }
    const int rv = Open(bFinished ? CKVFileFactory::KV_FILE_BUFFER : CKVFileFactory::KV_FILE_SIMPLE, strPath);
    m_bFinished = bFinished;
    m_strFileName = strPath;
    // Forgets the length of an earlier input; -1 makes BoundedBodyLen measure the new file at its
    // first use.
    m_nFileLen = -1;
    m_bMemoryInput = FALSE;
    return rv;
}

int CFlvReader::Init(CDataPackage& data)
{
    if (m_flvFile.Get()) {
        return RV_ERROR_INVALID_STATE;
    }
    // Read in place: the file shares the package's blocks.
    CKVFilePackage* file = new CKVFilePackage;
    // Held by the smart pointer before Open, so that clearing the pointer is enough to release it
    // on failure.
    m_flvFile = file;
    const int rv = file->Open(data);
    if (RV_FAILED(rv)) {
        m_flvFile = nullptr;
        return rv;
    }
    // Memory cannot grow, and as a finished input GetNextTag never tries to reopen it by name.
    m_bFinished = TRUE;
    m_nFileLen = data.GetPackageLength();
    m_bMemoryInput = TRUE;
    return rv;
}

void CFlvReader::Clear()
{
    if (m_flvFile.Get()) {
        m_flvFile->fclose();
        m_flvFile = nullptr;
    }
}

DWORD CFlvReader::ReadStream(CFlashStream& stream)
{
    const DWORD room = stream.GetBuf() ? stream.GetBuf()->GetPackageSpace() : 0;
    if (room == 0) {
        return 0;
    }
    const size_t nRead = m_flvFile->fread(stream.GetWritePtr(), room);
    // A count above the room cannot be real, for example a negative result turned unsigned; it is
    // treated as nothing read.
    if (nRead == 0 || nRead > room) {
        return 0;
    }
    // FALSE advances the write side: the bytes were put straight into the buffer, and the stream
    // has to be told about them.
    stream.Forward(static_cast<UI32>(nRead), FALSE);
    return static_cast<DWORD>(nRead);
}

DWORD CFlvReader::BoundedBodyLen(DWORD len)
{
    const LONGLONG pos = m_flvFile->ftell();
    if (pos < 0) {
        return len;
    }
    // The initial -1 is below any end position, so the first body on disk measures the file. After
    // that it is measured again only when the known length is too short.
    if (m_nFileLen < pos + len && !m_bMemoryInput) {
        m_nFileLen = FileSizeByName(m_strFileName);
    }
    if (m_nFileLen < 0) {
        return len;
    }
    const LONGLONG left = m_nFileLen > pos ? m_nFileLen - pos : 0;
    // Keeps a length claimed by a tag header from reserving far more than the input holds. With
    // 1000 bytes, position 900 and len 500, 100 are left and 101 is returned: the read gets 100,
    // fewer than the body needs, and meets the end of the file.
    return static_cast<LONGLONG>(len) > left ? static_cast<DWORD>(left + 1) : len;
}

int CFlvReader::ReadHeader(CKVFlvHeader& header)
{
    RV_ASSERT_RETURN(m_flvFile.Get(), RV_ERROR_FAILURE);
    if (!m_bFinished) {
        const LONGLONG nFileLen = FileSizeByName(m_strFileName);
        // A missing file measures -1 and is refused here as well.
        if (nFileLen < kMinGrowingFileLen) {
            RV_LOG_INFO_THIS("too small,nFileLen=" << nFileLen << ",file=" << m_strFileName);
            return RV_ERROR_FAILURE;
        }
    }
    CFlashStream stream(CKVFlvHeader::GetEncodeLen());
    ReadStream(stream);
    const int rv = header.Decode(stream);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // Set only after a good header; until then there is no valid place to resume from.
    m_nLastPos = m_flvFile->ftell();
    return RV_OK;
}

int CFlvReader::GetNextTag(CKVFlvTag*& pTag)
{
    RV_ASSERT_RETURN(m_flvFile.Get(), RV_ERROR_FAILURE);
    if (m_flvFile->fEof()) {
        if (m_bFinished) {
            return RV_ERROR_INVALID_STATE;
        }
        // Reopen so that bytes appended since the last read become visible.
        m_flvFile->fclose();
        m_flvFile->fopen(m_strFileName, kReadMode);
        m_flvFile->fseek(m_nLastPos, SEEK_SET);
    } else if (!m_bFinished) {
        // The previous call may have stopped inside a tag that was not whole, so go back to where
        // that tag starts.
        m_flvFile->fseek(m_nLastPos, SEEK_SET);
    }

    CSmartPointer<CKVFlvTag> tag(new CKVFlvTag);
    const DWORD dwHeaderLen = CKVFlvTag::GetTagHeaderSize();
    // The header is only decoded, never kept: read it into the stack.
    char headerBytes[CKVFlvTag::GetTagHeaderSize()];
    // The block belongs to the stack, hence DONT_DELETE. This works because a header-only decode
    // keeps no reference to the stream's data.
    CDataPackage headerBlock(dwHeaderLen, headerBytes, CDataPackage::DONT_DELETE);
    CFlashStream headerStream(headerBlock, FALSE);
    DWORD nRead = ReadStream(headerStream);
    if (nRead < dwHeaderLen) {
        RV_LOG_INFO_THIS("nRead=" << nRead << ", dwLen=" << dwHeaderLen << ", ptr="
                                  << static_cast<const void*>(headerStream.GetReadPtr()) << ", file end=\t"
                                  << m_flvFile->fEof());
        // For a growing file this means "not yet": m_nLastPos has not moved, so the next call
        // reads the same tag from its start.
        return m_bFinished ? RV_ERROR_FAILURE : RV_OK;
    }
    int rv = tag->Decode(headerStream, TRUE);
    if (RV_FAILED(rv)) {
        RV_LOG_INFO_THIS("decode error, rv=" << rv << ", dwLen=" << dwHeaderLen << ", filepos="
                                             << static_cast<long long>(m_flvFile->ftell())
                                             << ",m_bFinished=" << m_bFinished);
        // In a growing file the header bytes may not have their final content yet, so this too is
        // tried again from m_nLastPos.
        return m_bFinished ? RV_ERROR_PARSE_FAILED : RV_OK;
    }

    const DWORD dwBodyLen = tag->GetEncodeLenNoHeader();
    CFlashStream bodyStream(BoundedBodyLen(dwBodyLen));
    nRead = ReadStream(bodyStream);
    if (nRead < dwBodyLen) {
        RV_LOG_INFO_THIS("nRead=" << nRead << ", dwLen=" << dwBodyLen << ", ptr="
                                  << static_cast<const void*>(bodyStream.GetReadPtr()) << ", file end?=\t"
                                  << m_flvFile->fEof() << ",m_bFinished=" << m_bFinished);
        return m_bFinished ? RV_ERROR_FAILURE : RV_OK;
    }
    // Advanced before the body is checked, so a tag with a wrong previous tag size is passed over
    // instead of being read again forever.
    m_nLastPos = m_flvFile->ftell();

    rv = tag->DecodeNoHeader(bodyStream);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("can't read, file pos=" << m_nLastPos);
        return rv;
    }
    // The local pointer gives up its reference on return; this extra one is the caller's.
    tag->AddReference();
    pTag = tag.Get();
    return RV_OK;
}

int CFlvReader::GetRTag(CKVFlvTag*& pTag, DWORD& dwPos)
{
    RV_ASSERT_RETURN(m_flvFile.Get(), RV_ERROR_FAILURE);
    // The position must be just behind a tag's trailing size field, not merely somewhere inside a
    // tag.
    const long end = static_cast<long>(m_flvFile->ftell());
    int rv = m_flvFile->fseek(end - static_cast<long>(kPreviousTagSizeLen), SEEK_SET);
    if (RV_FAILED(rv)) {
        RV_LOG_INFO_THIS("CFlvReader::GetRTag, SEEK wrong, rv=" << rv);
        return rv;
    }
    CFlashStream stream(kPreviousTagSizeLen);
    const DWORD nRead = ReadStream(stream);
    RV_ASSERT(nRead == 4);
    UI32 previousTagSize = 0;
    stream.GetUI32(previousTagSize);

    // A tag with 100 data bytes starting at 13 ends at 128. Its size field, read at 124, holds
    // 111, and 128 - 111 - 4 gives 13 again.
    const long start = end - static_cast<long>(previousTagSize) - static_cast<long>(kPreviousTagSizeLen);
    rv = m_flvFile->fseek(start, SEEK_SET);
    if (RV_FAILED(rv)) {
        return rv;
    }
    dwPos = static_cast<DWORD>(start);
    // Reads forward, which puts the position back at the end; to step back further the caller must
    // seek to dwPos first. A growing file would be read from m_nLastPos instead.
    return GetNextTag(pTag);
}

BOOL CFlvReader::IsEof()
{
    RV_ASSERT_RETURN(m_flvFile.Get(), TRUE);
    return m_flvFile->fEof();
}

DWORD CFlvReader::GetPos()
{
    if (!m_flvFile.Get()) {
        return 0xFFFFFFFF;
    }
    return static_cast<DWORD>(m_flvFile->ftell());
}

int CFlvReader::Seek(long offset, int origin)
{
    if (origin == -1) {
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_FAILURE;
    }
    if (!m_flvFile.Get()) {
        return RV_ERROR_INVALID_STATE;
    }
    // Leaves m_nLastPos alone, so the jump does not change where SetFinish or a growing file
    // resumes.
    return m_flvFile->fseek(offset, origin);
}

int CFlvReader::SetFinish()
{
    // Set before the file check, so the mark stays even when nothing is open.
    m_bFinished = TRUE;
    if (!m_flvFile.Get()) {
        return RV_ERROR_INVALID_STATE;
    }
    m_flvFile->fclose();
    const int rv = m_flvFile->fopen(m_strFileName, kReadMode);
    // Drops any part of a tag read before the reopen and continues at its start.
    m_flvFile->fseek(m_nLastPos, SEEK_SET);
    return rv;
}

int CFlvReader::SetFinish(const std::string& strPath)
{
    // The name has to change first, because SetFinish reopens whatever m_strFileName says.
    m_strFileName = strPath;
    return SetFinish();
}

const std::string& CFlvReader::GetFileName()
{
    return m_strFileName;
}

BOOL CFlvReader::IsFinish()
{
    return m_bFinished;
}
