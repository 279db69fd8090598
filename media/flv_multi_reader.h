// Reads a recorded session stored as a list of FLV segment files in one
// folder as one FLV stream: tags in order across the segments, positions
// counted over all segments together, seeking by such a position or by time,
// and, with bBegin0, each segment's tags shifted by its start time.
//
// The base part holds the one open segment, always opened as a complete file.
// Later segments may still be downloading: sizes are measured when a segment
// is added and again until every segment has been seen, and a segment is
// opened only once it is there with a non-zero size.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/flv_reader.h"

class CFlvMultiReader : public CFlvReader
{
public:
    struct CFlvInfo
    {
        std::string m_strFileName;
        UI32 m_dwStartTimeStamp;
        // 0 while missing or to be measured again.
        UI32 m_FileSize;
    };

    CFlvMultiReader();
    ~CFlvMultiReader() override;

    // strPath is the folder, ending in '/': a segment's path is the folder
    // followed by its file name. bBegin0: segment times start at 0.
    // bFinished is ignored. Closes the open segment and opens nothing; the
    // segment list stays.
    int Init(const std::string& strPath, BOOL bBegin0, BOOL bFinished) override;
    // Not supported: 10004.
    int Init(CDataPackage& data) override;
    // Appends a segment in play order (also while reading) and opens the
    // first one. 10008 for a name that would leave the folder.
    int AddFlv(const std::string& strFileName, DWORD dwStartTimeStamp);
    BOOL IsGetAllFiles();
    // The total size of the first nNum segments; 0 when there are not that many.
    DWORD GetRecordFullLen(int nNum);

    void Clear() override;
    // Goes back to the first segment and decodes its header.
    int ReadHeader(CKVFlvHeader& header) override;
    // Moves on to the next segment at the end of one. A next segment that is
    // not there yet gives 10001 and is tried again by the next call.
    int GetNextTag(CKVFlvTag*& pTag) override;
    BOOL IsEof() override;
    DWORD GetPos() override;
    // origin -1 by time (offset in ms: the start of the segment holding it),
    // 0 by position over the whole list, 2 the end; 1 is not supported.
    int Seek(long offset, int origin) override;
    // Not supported: 10004.
    int GetRTag(CKVFlvTag*& pTag, DWORD& dwPos) override;

private:
    std::string SegmentPath(size_t index) const;
    // Closes the open segment and opens segment `index`.
    int OpenSegment(size_t index);
    // Reads the next tag of the open segment, shifted when bBegin0 is set.
    int ReadSegmentTag(CKVFlvTag*& pTag);

    std::string m_strPath;
    std::vector<std::unique_ptr<CFlvInfo>> m_flvs;
    int m_currentIndex;
    BOOL m_bBegin0;
    BOOL m_bGetAllFiles;
};
