/*
 * Turns a document and its pages into one little-endian byte run and back. Encode and GetLength
 * walk the same page list, so a package sized by the one has room for the other. Decode refills
 * the list through AddPage.
 */
#include "playback/reader/document_info.h"

namespace {

// File id 4, type 4, the name's length prefix 2 and page count 2 bytes: 12.
constexpr DWORD kDocumentFixedLength = 12;

}  // namespace

CDocumentInfo::CDocumentInfo(DWORD dwFileID, const std::string& strName, int nType)
    : m_dwFileID(dwFileID), m_strName(strName), m_nType(nType)
{
}

void CDocumentInfo::AddPage(const CPageDataInfo& page)
{
    m_Pages.push_back(page);
    m_wPageNum = static_cast<WORD>(m_Pages.size());
}

int CDocumentInfo::Encode(CDataPackage& package) const
{
    CDataInfoStream stream(package);
    stream << m_dwFileID << m_nType << m_strName << m_wPageNum;
    for (const CPageDataInfo& page : m_Pages) {
        page.EncodeTo(stream);
    }
    return stream.IsGood() ? RV_OK : RV_ERROR_NOT_AVAILABLE;
}

int CDocumentInfo::Decode(CDataPackage& package)
{
    CDataInfoStream stream(package);
    WORD pageNum = 0;
    stream >> m_dwFileID >> m_nType >> m_strName >> pageNum;
    m_Pages.clear();
    // The count read only bounds the loop; AddPage raises the member page by page, so after a
    // failure it still matches the pages held.
    m_wPageNum = 0;
    for (WORD i = 0; i < pageNum && stream.IsGood(); ++i) {
        CPageDataInfo page;
        page.DecodeFrom(stream);
        if (stream.IsGood()) {
            AddPage(page);
        }
    }
    return stream.IsGood() ? RV_OK : RV_ERROR_NOT_AVAILABLE;
}

DWORD CDocumentInfo::GetLength() const
{
    DWORD length = static_cast<DWORD>(m_strName.size()) + kDocumentFixedLength;
    for (const CPageDataInfo& page : m_Pages) {
        length += page.GetLength();
    }
    return length;
}
