// One document of a recording with its pages, as a reader hands the list of
// documents to the player. Owns copies of its pages; m_wPageNum always
// equals the number of pages held.
//
//   document = file-id:32 type:32 name:string page-count:16 *page
//
// little-endian, each page in the page form of CPageDataInfo. Encode writes
// into the package's free room (size it with GetLength); both directions
// return 0, or 10009 once the stream goes bad. Decoding stops at the first
// page that fails, leaving the pages before it.
#pragma once

#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/types.h"
#include "playback/reader/data_info.h"

class CDocumentInfo
{
public:
    CDocumentInfo() = default;
    CDocumentInfo(DWORD dwFileID, const std::string& strName, int nType);

    void AddPage(const CPageDataInfo& page);

    int Encode(CDataPackage& package) const;
    int Decode(CDataPackage& package);
    DWORD GetLength() const;

    DWORD m_dwFileID = 0;
    std::string m_strName;
    int m_nType = 0;
    WORD m_wPageNum = 0;
    std::vector<CPageDataInfo> m_Pages;
};
