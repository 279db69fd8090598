// One HLS media playlist (M3U8, version 3) kept in memory and written to a
// file, or read back from one.
//
//   playlist = "#EXTM3U" "#EXT-X-VERSION:3" ["#EXT-X-ALLOW-CACHE:NO"]
//              "#EXT-X-TARGETDURATION:" n ["#EXT-X-MEDIA-SEQUENCE:" n]
//              *( ["#EXT-X-DISCONTINUITY"] "#EXTINF:" duration "," title  url )
//              ["#EXT-X-ENDLIST"]
//
// A list with a window is live: it keeps its newest entries and is
// rewritten after every addition. A list without one is written once, when
// it ends. In split mode every discontinuity starts a numbered sub-list and
// the playlist file lists the sub-lists. One thread uses a list.
#pragma once

#include <cstdio>
#include <list>
#include <string>

#include "base/types.h"

class CM3U8
{
public:
    class CMediaFileInfo
    {
    public:
        CMediaFileInfo() = default;
        CMediaFileInfo(const CMediaFileInfo&) = default;
        CMediaFileInfo& operator=(const CMediaFileInfo&) = default;

        std::string m_strUrl;
        std::string m_strTitle;
        double m_fDuration = 0;
        DWORD m_dwIndexNum = 0;
        // 0 or 1: an ordinary entry (1 starts with a key frame); 2: it follows
        // a discontinuity.
        int m_nType = 0;
    };

    CM3U8() = default;
    CM3U8(const CM3U8&) = delete;
    CM3U8& operator=(const CM3U8&) = delete;

    // dwDuration 0 reads the existing file (read mode, final); otherwise
    // starts an empty list of that segment duration.
    int Init(const std::string& strFileName, DWORD dwDuration, DWORD dwWindow, const std::string& strUrlPath,
             BOOL bSplit);
    // Appends the entries of the file.
    int Read();
    // Empties the list.
    void SetDuration(DWORD dwDuration);
    void SetWindow(DWORD dwWindow);
    // Adds an entry (unless strMediaURL is empty) and/or ends the list (bStop).
    // A live list stores the total written duration through pTotal.
    int AddMediaURL(const std::string& strMediaURL, int nType, BOOL bStop, DWORD dwIndexNum, double nDuration,
                    double* pTotal, const std::string& strTitle);
    int Save(double* pTotal);
    int SetEnd();
    // Writes the header of a live list that has no entry yet.
    int SaveEmpty();
    DWORD GetSegNum() const { return static_cast<DWORD>(m_segs.size()); }
    double GetTotalTime() const { return m_fTotalTime; }

private:
    static constexpr DWORD kMaxLiveTargetDuration = 12;

    void WriteHeader(FILE* fp) const;
    DWORD HeaderTargetDuration() const;

    std::string m_strFileName;
    std::string m_strUrlPath;
    DWORD m_nTargetDuration = 0;
    DWORD m_nSegDuration = 0;
    BOOL m_bEnd = FALSE;
    BOOL m_bRead = FALSE;
    DWORD m_nWindowSize = 0;
    double m_fTotalTime = 0;
    BOOL m_bSplit = FALSE;
    std::list<CMediaFileInfo> m_segs;
};
