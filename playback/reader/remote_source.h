// What the playback reader needs of a recording that is downloaded into a
// folder while it plays: start the download (or go on with the copy the
// folder holds), its status, and where its record index lies. The download
// object lives on the reader's thread and is reference counted.
#pragma once

#include <functional>
#include <string>

#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/types.h"

class IRemoteSource : public IReferenceControl
{
public:
    enum Status : int {
        STATUS_INDEX = 0,         // the index is still being fetched
        STATUS_DOWNLOADING = 1,   // the first media file is coming
        STATUS_COMPLETE = 2,      // no media file is left to start
        STATUS_FAILED = 3,
        STATUS_WRITE_FAILED = 4,  // a media file was not written whole
    };

    // bGetIndex: the folder already holds the index; go on from its
    // bookkeeping. nParseMode 0 takes pages from "content", 2 from "hls".
    // strChatID non-empty fetches the chat history when the index has none.
    virtual int Init(const std::string& strXMLURL, const std::string& strSaveXMLFilename,
                     const std::string& strSavePath, BOOL bGetIndex, int nParseMode,
                     const std::string& strChatID) = 0;
    virtual int GetStatus() = 0;
    virtual const std::string& GetXMLFile() = 0;
};

using RemoteSourceFactory = std::function<CSmartPointer<IRemoteSource>()>;

// A new download of a recording into a folder (made by the downloader).
CSmartPointer<IRemoteSource> CreateRemoteSource();
