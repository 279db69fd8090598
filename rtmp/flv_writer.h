// Writes an FLV file: the file header, then tags at the current position.
//
// Audio and video streams are registered first; a stream's index in its
// table goes into the stream id field of its tags, so one file can carry
// several streams of a kind. Every tag time is taken relative to the base
// time stamp given to Init. The onMetaData tag can be written with all its
// members whatever their values, so that its size stays fixed and the owner
// can Seek back and rewrite it in place. Positions and lengths of written
// tags are reported so that a recorder can index the file.
//
// No thread of its own; driven by its owner's thread.
#pragma once

#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/kv_file.h"
#include "base/smart_pointer.h"
#include "base/types.h"
#include "media/flv_tag.h"

class CAmfECMAArray;

class CFlvWriter
{
public:
    // Init's stream layout: which streams the file header declares.
    enum { LAYOUT_AUDIO = 0, LAYOUT_VIDEO = 1, LAYOUT_AUDIO_VIDEO = 2 };

    CFlvWriter() = default;
    ~CFlvWriter();

    CFlvWriter(const CFlvWriter&) = delete;
    CFlvWriter& operator=(const CFlvWriter&) = delete;

    // bAppend opens an existing file for update ("r+b") at its start and
    // writes no header; otherwise the file is made anew with a header from
    // nLayout (any value other than audio or video declares both). The open
    // result; 10005 when no file object can be made.
    int Init(const std::string& strFileName, DWORD dwBaseTimeStamp, BOOL bAppend, int nLayout);

    // The new stream's index goes to dwIndex; always 0.
    int CreateAudioStream(FlvSoundType type, FlvSoundRate rate, BOOL b8Bit, BOOL bMono, DWORD& dwIndex);
    int CreateVideoStream(FlvVideoCodec codec, DWORD& dwIndex);

    // Writes the onMetaData tag at time 0. A zero value leaves its member out
    // (width and height go together, audiodelay goes with audiodatarate)
    // unless byAllMembers is set, which writes every member and so a tag of
    // one fixed size. byReserved is not used.
    int CreateMetaData(DWORD duration, DWORD width, DWORD height, DWORD videodatarate, DWORD framerate,
                       DWORD videocodecid, DWORD audiodatarate, double audiodelay, DWORD audiocodecid,
                       BYTE byReserved, DWORD& dwPos, DWORD& dwLen, BYTE byAllMembers);

    // A script-data tag of stream 0: the name as an AMF string, the array,
    // and the closing 00 00 09.
    int WriteData(UI24 dwTimeStamp, const std::string& strName, CAmfECMAArray& array, DWORD* pdwPos = nullptr,
                  DWORD* pdwLen = nullptr);
    // A script-data tag from ready bytes; without bComplete the closing
    // 00 00 09 is added (to a copy: the package stays as it is). A failed
    // write is only logged: always 0.
    int WriteData(UI24 dwTimeStamp, CDataPackage& body, BOOL bComplete, DWORD dwStreamIndex,
                  DWORD* pdwPos = nullptr);

    // Writes one tag; pdwPos gets the file position before it and pdwLen the
    // bytes written. 10015 without a file, 10001 for a short write.
    int Write(TagType tagType, UI24 dwTimeStamp, CDataPackage& body, DWORD dwStreamIndex, DWORD* pdwPos = nullptr,
              DWORD* pdwLen = nullptr);
    // Type 8 and 9 go out as audio and video of stream 0; anything else as
    // script data of stream 0.
    int Write(UI24 dwTimeStamp, CDataPackage& body, TagType tagType);

    // The body starts with the tag's first byte.
    int WriteAudio(UI24 dwTimeStamp, CDataPackage& body, DWORD dwStreamIndex, DWORD* pdwPos = nullptr);
    int WriteVideo(UI24 dwTimeStamp, CDataPackage& body, DWORD dwStreamIndex, DWORD* pdwPos = nullptr);

    // The payload without the first byte, which is taken from the registered
    // stream. 10008 for an empty payload or an unregistered stream.
    int WriteAudio(DWORD dwStreamIndex, const std::string& strData, UI24 dwTimeStamp);
    int WriteVideo(DWORD dwStreamIndex, FlvVideoFrame frame, const std::string& strData, UI24 dwTimeStamp);
    // The same with the caller's package, which is left as it is; 10008 for
    // an unregistered stream.
    int WriteVideo(DWORD dwStreamIndex, FlvVideoFrame frame, CDataPackage& body, UI24 dwTimeStamp);

    // origin 0 start, 1 current, 2 end; 10015 without a file.
    // Cuts the file at the current position: what was written past it is
    // gone. 10015 without a file, 10001 when the file cannot be cut.
    int Truncate();
    int Seek(long offset, int origin);
    // 0xFFFFFFFF without a file.
    DWORD GetPos();
    void Flush();
    // Closes the file; the registered streams stay for the next Init.
    void Finished();

private:
    // The first byte of the stream's tags; 10008 for an unregistered stream.
    int GetAudioPrefix(DWORD dwStreamIndex, BYTE& byPrefix) const;
    int GetVideoPrefix(DWORD dwStreamIndex, FlvVideoFrame frame, BYTE& byPrefix) const;
    // The prefix byte and the payload in one body.
    int WritePrefixed(TagType tagType, BYTE byPrefix, const std::string& strData, DWORD dwStreamIndex,
                      UI24 dwTimeStamp);

    CSmartPointer<IKVFile> m_file;
    std::vector<BYTE> m_audio_array;
    std::vector<FlvVideoCodec> m_video_array;
    DWORD m_dwBaseTimeStamp = 0;
};
