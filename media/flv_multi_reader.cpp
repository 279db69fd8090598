/*
 * Reads a list of FLV segment files as one recording on top of CFlvReader, which has one segment
 * open at a time. AddFlv appends to m_flvs, OpenSegment switches the base reader to an entry, and
 * GetNextTag moves to the next entry when the current one ends. Positions run over the files laid
 * end to end, so GetPos and Seek depend on the recorded sizes. A size of 0 means that the file had
 * no measured content yet, and IsGetAllFiles measures such entries again. Init must come before
 * AddFlv, since it sets the path that the names are joined to.
 */
#include "media/flv_multi_reader.h"

#include <cstdint>
#include <cstdio>

#include "base/log_wrapper.h"
#include "base/safe_path.h"
#include "media/flv_header.h"
#include "media/flv_tag.h"

namespace {

// A size to record: 0 for a missing file, capped to the 32-bit positions.
UI32 RecordedSize(LONGLONG size)
{
    if (size <= 0) {
        return 0;
    }
    return size > UINT32_MAX ? UINT32_MAX : static_cast<UI32>(size);
}

}  // namespace

CFlvMultiReader::CFlvMultiReader() : m_currentIndex(-1), m_bBegin0(FALSE), m_bGetAllFiles(FALSE) {}

CFlvMultiReader::~CFlvMultiReader() = default;

int CFlvMultiReader::Init(const std::string& strPath, BOOL bBegin0, BOOL /*bFinished*/)
{
    RV_ASSERT_RETURN(strPath.length() > 0, RV_ERROR_INVALID_ARG);
    // No segment is open until the first is added or read.
    CFlvReader::Clear();
    m_strPath = strPath;
    m_currentIndex = -1;
    m_bBegin0 = bBegin0;
    m_bGetAllFiles = FALSE;
    return RV_OK;
}

int CFlvMultiReader::Init(CDataPackage& /*data*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

std::string CFlvMultiReader::SegmentPath(size_t index) const
{
    // Joined without a separator, so a directory in m_strPath has to end with its own.
    return m_strPath + m_flvs[index]->m_strFileName;
}

int CFlvMultiReader::OpenSegment(size_t index)
{
    // The base class's Clear is called by name, because this class's own would empty m_flvs before
    // SegmentPath reads it.
    CFlvReader::Clear();
    m_currentIndex = static_cast<int>(index);
    return CFlvReader::Init(SegmentPath(index), FALSE, TRUE);
}

int CFlvMultiReader::AddFlv(const std::string& strFileName, DWORD dwStartTimeStamp)
{
    if (!IsSafeRelativePath(strFileName)) {
        RV_LOG_WARN_THIS("refused segment name, FILENAME=" << strFileName);
        return RV_ERROR_INVALID_ARG;
    }
    const std::string path = m_strPath + strFileName;
    const UI32 size = RecordedSize(FileSizeByName(path));
    m_flvs.push_back(std::unique_ptr<CFlvInfo>(new CFlvInfo{strFileName, dwStartTimeStamp, size}));
    RV_LOG_INFO_THIS("FILENAME=" << strFileName << ", dwStartTimeStamp=" << dwStartTimeStamp
                                 << ", file_len=" << size);
    // The first segment is opened at once, so that ReadHeader finds m_currentIndex at 0. A failed
    // opening is only asserted, and the entry stays in the list.
    if (m_flvs.size() == 1) {
        const int rv = OpenSegment(0);
        RV_ASSERT(RV_SUCCEEDED(rv));
    }
    return RV_OK;
}

BOOL CFlvMultiReader::IsGetAllFiles()
{
    if (m_bGetAllFiles) {
        return TRUE;
    }
    for (size_t i = 0; i < m_flvs.size(); ++i) {
        if (m_flvs[i]->m_FileSize != 0) {
            continue;
        }
        const LONGLONG size = FileSizeByName(SegmentPath(i));
        if (size > 0) {
            m_flvs[i]->m_FileSize = RecordedSize(size);
            continue;
        }
        // With recorded sizes 900, 700 and 0 and a negative result for the third file, the 700
        // goes back to 0 and the answer is FALSE; the next call measures the second file again.
        if (size < 0 && i > 0) {
            // Measured while it may still have been written: measure again.
            m_flvs[i - 1]->m_FileSize = 0;
        }
        return FALSE;
    }
    m_bGetAllFiles = TRUE;
    return TRUE;
}

DWORD CFlvMultiReader::GetRecordFullLen(int nNum)
{
    if (nNum < 0 || static_cast<size_t>(nNum) >= m_flvs.size()) {
        RV_ASSERT_FAILED("nNum < m_flvs.size()");
        return 0;
    }
    // Adds up the segments before nNum, which gives the position where nNum begins: with sizes
    // 1000 and 800, nNum 1 gives 1000.
    DWORD total = 0;
    for (size_t i = 0; i < static_cast<size_t>(nNum); ++i) {
        RV_ASSERT(m_flvs[i]->m_FileSize != 0);
        total += m_flvs[i]->m_FileSize;
    }
    return total;
}

void CFlvMultiReader::Clear()
{
    m_flvs.clear();
    m_currentIndex = -1;
    CFlvReader::Clear();
}

int CFlvMultiReader::ReadHeader(CKVFlvHeader& header)
{
    RV_ASSERT_RETURN(m_currentIndex >=0, RV_ERROR_FAILURE);
    // The header comes from the first segment, so reading it also moves the reader back to the
    // start of the recording.
    if (m_currentIndex > 0) {
        OpenSegment(0);
    } else {
        CFlvReader::Seek(0, SEEK_SET);
    }
    return CFlvReader::ReadHeader(header);
}

int CFlvMultiReader::ReadSegmentTag(CKVFlvTag*& pTag)
{
    CKVFlvTag* tag = nullptr;
    const int rv = CFlvReader::GetNextTag(tag);
    if (RV_SUCCEEDED(rv) && tag) {
        if (m_bBegin0) {
            tag->SetTimeStampOffset(m_flvs[m_currentIndex]->m_dwStartTimeStamp);
        }
        pTag = tag;
    }
    return rv;
}

int CFlvMultiReader::GetNextTag(CKVFlvTag*& pTag)
{
    int rv = ReadSegmentTag(pTag);
    // A parse failure is returned as it is; other failures count as the end of this segment.
    if (RV_SUCCEEDED(rv) || rv == RV_ERROR_PARSE_FAILED) {
        return rv;
    }
    const size_t next = static_cast<size_t>(m_currentIndex + 1);
    if (next >= m_flvs.size()) {
        return rv;
    }
    // Stay at the end of this segment until the next one is there, so that
    // a later call tries it again instead of passing over it.
    if (m_flvs[next]->m_FileSize == 0) {
        IsGetAllFiles();
    }
    if (m_flvs[next]->m_FileSize == 0) {
        RV_LOG_WARN_THIS("file still don't download,file =" << SegmentPath(next));
        return RV_ERROR_FAILURE;
    }
    rv = OpenSegment(next);
    RV_LOG_INFO_THIS("FILE=" << SegmentPath(next) << ", INDEX=" << m_currentIndex);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // A freshly opened segment stands before its header, which has to be consumed before tags can
    // be read.
    CKVFlvHeader header;
    rv = CFlvReader::ReadHeader(header);
    RV_ASSERT(RV_SUCCEEDED(rv));
    // At most one segment is passed per call: if the new one yields no tag, its error is returned
    // and the next call goes on from there.
    return ReadSegmentTag(pTag);
}

BOOL CFlvMultiReader::IsEof()
{
    return m_currentIndex == static_cast<int>(m_flvs.size()) - 1 && CFlvReader::IsEof();
}

DWORD CFlvMultiReader::GetPos()
{
    DWORD pos = 0;
    // Sizes 1000 and 800 with segment 2 open at 50 give 1850; Seek with SEEK_SET takes 1850 back
    // to the same place.
    for (int i = 0; i < m_currentIndex && i < static_cast<int>(m_flvs.size()); ++i) {
        pos += m_flvs[i]->m_FileSize;
    }
    return pos + CFlvReader::GetPos();
}

int CFlvMultiReader::Seek(long offset, int origin)
{
    RV_LOG_INFO_THIS("offset=" << offset << ", origin=" << origin);
    if (origin == -1) {
        // Here offset is a time stamp. With starts of 0, 60000 and 120000, an offset of 70000
        // stops at index 2 and opens segment 1; a time before the first start opens segment 0, and
        // one at or after the last start fails. The reader is left just behind the segment's
        // header, without a search for the tag.
        size_t later = 0;
        while (later < m_flvs.size() && static_cast<long>(m_flvs[later]->m_dwStartTimeStamp) <= offset) {
            ++later;
        }
        if (later == m_flvs.size()) {
            return RV_ERROR_FAILURE;
        }
        int rv = OpenSegment(later > 0 ? later - 1 : 0);
        RV_ASSERT(RV_SUCCEEDED(rv));
        CKVFlvHeader header;
        rv = CFlvReader::ReadHeader(header);
        RV_ASSERT(RV_SUCCEEDED(rv));
        return rv;
    }
    if (origin == SEEK_SET) {
        IsGetAllFiles();
        UI32 remainder = static_cast<UI32>(offset);
        for (size_t i = 0; i < m_flvs.size(); ++i) {
            if (m_flvs[i]->m_FileSize == 0) {
                RV_LOG_WARN_THIS("file still don't download,file =" << SegmentPath(i));
                return RV_ERROR_FAILURE;
            }
            // An offset equal to the size means the first byte of the next segment, so the very
            // end of the last segment is not found and fails.
            if (remainder >= m_flvs[i]->m_FileSize) {
                remainder -= m_flvs[i]->m_FileSize;
                continue;
            }
            const int rv = OpenSegment(i);
            RV_ASSERT(RV_SUCCEEDED(rv));
            RV_LOG_INFO_THIS("file=" << m_flvs[i]->m_strFileName << ", real offset=" << remainder
                                     << ", m_currentIndex=" << m_currentIndex);
            return CFlvReader::Seek(static_cast<long>(remainder), SEEK_SET);
        }
        RV_ASSERT_FAILED("FALSE");
        return RV_ERROR_FAILURE;
    }
    if (origin == SEEK_END) {
        RV_ASSERT(offset == 0);
        RV_ASSERT_RETURN(!m_flvs.empty(), RV_ERROR_FAILURE);
        const int rv = OpenSegment(m_flvs.size() - 1);
        RV_ASSERT(RV_SUCCEEDED(rv));
        RV_LOG_INFO_THIS("file=" << m_flvs.back()->m_strFileName << ", real offset=" << offset);
        return CFlvReader::Seek(offset, SEEK_END);
    }
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CFlvMultiReader::GetRTag(CKVFlvTag*& /*pTag*/, DWORD& /*dwPos*/)
{
    RV_ASSERT_FAILED("FALSE");
    return RV_ERROR_NOT_IMPLEMENTED;
}
