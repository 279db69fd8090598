// Plays a local FLV file tag by tag, from the record folder or the cache
// playback folder. A multi-stream file (header version 2) begins with two
// script-data tags that Start hands back; script bodies lose the 00 00 09
// end marker the FLV writer puts behind its data. An AV index (time stamp,
// file position pairs) lets Skip jump; video is then withheld up to the
// next key frame. A data index lists page changes.
//
//   av-index   = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AVindex>"
//                *("<index" ... "timestamp=\"" ms "\"" ... "pos=\"" bytes "\"" ... "/>")
//   data-index = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><DataIndex>"
//                *("<pagechange" title= id= timestamp= pos= "/>")
//
// The index texts are scanned as plain text, not parsed as XML: an
// attribute is found at the first occurrence of its name text. One thread
// drives a player; bodies handed out are the caller's to DestroyPackage.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "base/data_package.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/types.h"
#include "media/flv_tag.h"

class CFlvReader;

class CFLVPlayer : public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    class CAVIndex
    {
    public:
        DWORD m_dwTimeStamp = 0;  // milliseconds
        DWORD m_dwPos = 0;        // bytes from the start of the file
    };

    // One page change: its time and position, and the page's id and title.
    class CDataIndex
    {
    public:
        DWORD m_dwTimeStamp = 0;
        DWORD m_dwPos = 0;
        DWORD m_dwID = 0;
        std::string m_strInfo;
    };

    CFLVPlayer();
    ~CFLVPlayer() override;

    // Whether the cache playback folder holds a readable file of that name.
    static BOOL HaveCacheFile(const std::string& filename);

    // Opens the file under the cache playback folder (bCache) or the record
    // folder and reads its header. A version-2 file also hands back its two
    // leading script bodies; pIndex is left as it is. 10015 when started,
    // 10008 for an empty or unsafe name or one without '.', else the
    // reader's result.
    int Start(const std::string& filename, BOOL bCache, WORD& wAudioNum, WORD& wVideoNum,
              CDataPackage*& pFirstScript, CDataPackage*& pSecondScript, CDataPackage*& pIndex);
    // The next tag, skipping non-key video while a Skip waits for its key
    // frame; the reader's code at the end of the file.
    int ReadNextPackage(DWORD& dwTimeStamp, DWORD& dwStreamIndex, TagType& type, BOOL& bKey, CDataPackage*& pData);
    // Seeks to the first AV index entry at or after dwTimeStamp; nothing
    // changes when there is none.
    int Skip(DWORD dwTimeStamp);

    // 10001 without the header; else the result of the last element read.
    int BuildAVIndex(const std::string& xml);
    int BuildDataIndex(const std::string& xml);
    // Attribute readers: 0, or 10001 for a missing name or quote.
    static int GetAVIndexElement(const std::string& element, DWORD& dwTimeStamp, DWORD& dwPos);
    static int GetDataIndexElement(const std::string& element, std::string& strTitle, DWORD& dwID,
                                   DWORD& dwTimeStamp, DWORD& dwPos);
    static int GetSubStringFromXMLElement(const std::string& element, const std::string& name, std::string& value);
    // Hands back nothing: pIndex stays as the caller set it.
    int RetriveIndex(CDataPackage*& pIndex);
    void Stop();

private:
    // Reads the next tag; a finished file never answers 0 without one.
    int ReadTag(CSmartPointer<CKVFlvTag>& tag);
    // A duplicate of the tag's body.
    static CDataPackage* DuplicateBody(const CKVFlvTag& tag);
    // Cuts the writer's 00 00 09 end marker off a script body.
    static void CutScriptEnd(CDataPackage& body);

    std::unique_ptr<CFlvReader> m_pReader;
    std::list<CAVIndex> m_avIndex;
    std::list<CDataIndex> m_dataIndex;
    BYTE m_bSkip = FALSE;
};
