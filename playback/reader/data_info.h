// The timed event records of a recorded session: the base record and the
// kinds that add fields to it, told apart by their type code. Plain values,
// copied freely; the unit or list that holds one owns it.
//
// Serialised little-endian, a string being length:16 followed by its bytes:
//
//   record = type:16 id:32 info:string
//   page   = record height:32 width:32 thumb:string page-xml:string
//            speed-up:8 step:16
//
// The URL and the text of a page, and the fields of the other kinds, do not
// travel. Encode writes into the package's free room, so the caller sizes it
// with GetLength first; both directions return 0, or 10009 once the stream
// goes bad (a string of 32767 bytes or more, too little room or input).
#pragma once

#include <string>

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "base/types.h"

typedef CByteStreamT<CDataPackage, CLittleEndianConvertor> CDataInfoStream;

enum FlvDataType : DWORD {
    DATA_DOCUMENT = 0,
    DATA_PAGE = 1,
    DATA_ANNOTATION = 2,
    DATA_VOTE = 3,
    DATA_SURVEY = 4,
    DATA_ACTION = 5,
    DATA_AS_START = 6,
    DATA_AS_STOP = 7,
    DATA_LIVETEXT = 8,
    DATA_DOCUMENT_CLOSE = 9,
    DATA_PHOTO = 10,
    DATA_LOTTERY = 11,
    DATA_VIDEO_PARAM = 12,
    DATA_LAYOUT = 13,
    DATA_BDINFO = 14,
    DATA_CHAT = 18,
    DATA_BROADCAST = 19,
    DATA_BROWSER_URL = 253,
    DATA_CACHE = 254,
    DATA_NONE = 255,
};

// The base record. The destructor is virtual so that a record held through
// this type goes with the fields of its kind, and so that a copy can tell the
// kind it really is from the code it carries.
class CDataInfo
{
public:
    CDataInfo() = default;
    CDataInfo(const CDataInfo&) = default;
    CDataInfo& operator=(const CDataInfo&) = default;
    virtual ~CDataInfo() = default;

    int Encode(CDataPackage& package) const;
    int Decode(CDataPackage& package);
    DWORD GetLength() const;

    // The record form inside a longer one.
    void EncodeTo(CDataInfoStream& stream) const;
    void DecodeFrom(CDataInfoStream& stream);

    DWORD m_dwType = 0;
    DWORD m_dwID = 0;
    std::string m_strInfo;
};

class CDocumentDataInfo : public CDataInfo
{
public:
    WORD m_wDocType = 0;
};

class CPageDataInfo : public CDataInfo
{
public:
    int Encode(CDataPackage& package) const;
    int Decode(CDataPackage& package);
    DWORD GetLength() const;

    void EncodeTo(CDataInfoStream& stream) const;
    void DecodeFrom(CDataInfoStream& stream);

    std::string m_strThumb;
    DWORD m_dwHeight = 0;
    DWORD m_dwWidth = 0;
    std::string m_strUrl;
    std::string m_strText;
    // The XML declaration and the page's animation description, or empty.
    std::string m_strPageXml;
    BYTE m_bSpeedUp = 0;
    WORD m_wStep = 0;
};

// A screen share's start, or the camera's video parameters.
class CASStartData : public CDataInfo
{
public:
    DWORD m_dwWidth = 0;
    DWORD m_dwHeight = 0;
    DWORD m_dwFps = 0;
};

// m_strInfo holds the photo's file name.
class CPhotoData : public CDataInfo
{
public:
    WORD m_wWidth = 0;
    WORD m_wHeight = 0;
};

// One page block of a document for the player's page cache: m_dwID is the
// block, m_strInfo its content or the path of its file.
class CCacheData : public CDataInfo
{
public:
    DWORD m_dwFileHandle = 0;
};
