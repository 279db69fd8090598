// Reads the tags of one FLV file in order and moves around in it by byte
// position. Three inputs: a complete file on disk, a file still being
// written beside the reader (only whole tags are handed out; the reader
// resumes after the last whole tag and reopens the file to see what was
// appended), and FLV bytes held in memory.
//
// Used by one owner thread, usually from a timer; it never blocks waiting for
// data. Base of CFlvMultiReader, which overrides the virtual operations.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/kv_file.h"
#include "base/smart_pointer.h"
#include "base/types.h"

class CFlashStream;
class CKVFlvHeader;
class CKVFlvTag;

class CFlvReader
{
public:
    // A growing file must hold this much before its header is read.
    static constexpr DWORD kMinGrowingFileLen = 16384;

    CFlvReader();
    virtual ~CFlvReader();

    CFlvReader(const CFlvReader&) = delete;
    CFlvReader& operator=(const CFlvReader&) = delete;

    // bFinished clear: the file may still grow. bBegin0 is for the segment
    // reader. 10015 when a file is already open; the open's failure (10017).
    virtual int Init(const std::string& strPath, BOOL bBegin0, BOOL bFinished);
    // Reads the package's unread bytes in place: the reader keeps a
    // duplicate of the chain, sharing its blocks; the package is not consumed.
    virtual int Init(CDataPackage& data);
    // Closes and drops the file; the name and the resume position stay.
    virtual void Clear();
    virtual int ReadHeader(CKVFlvHeader& header);
    // On success pTag gets a new tag holding one reference for the caller
    // (pass CSmartPointer<CKVFlvTag>::ParaInOut of an empty pointer); it is
    // left alone otherwise. 0 without a tag: the next tag of a growing file
    // is not whole yet. A finished file ends with 10001 and then 10015, or
    // 10015 at once; 10018 for a tag header that cannot be decoded; 10001 for
    // a tag with a wrong previous tag size, which is skipped.
    virtual int GetNextTag(CKVFlvTag*& pTag);
    virtual BOOL IsEof();
    // 0xFFFFFFFF without a file.
    virtual DWORD GetPos();
    // origin 0 start, 1 current, 2 end. Owners seek only in finished files:
    // a growing file resumes after its last whole tag.
    virtual int Seek(long offset, int origin);
    // Reads the tag that ends at the current position and reports its start
    // in dwPos; the position is then back at the end of that tag.
    virtual int GetRTag(CKVFlvTag*& pTag, DWORD& dwPos);
    // The file is complete: reopens it at the resume position.
    virtual int SetFinish();
    // The file is complete and was moved, whole, to strPath: reopens it
    // there at the resume position.
    int SetFinish(const std::string& strPath);
    virtual const std::string& GetFileName();
    virtual BOOL IsFinish();

protected:
    // The size of a file on disk, -1 when it cannot be found.
    static LONGLONG FileSizeByName(const std::string& name);

    CSmartPointer<IKVFile> m_flvFile;
    BOOL m_bFinished;
    // Just after the last whole tag (or the header): where a growing file
    // resumes. 64-bit: recordings grow past 2 GiB.
    LONGLONG m_nLastPos;
    std::string m_strFileName;

private:
    int Open(int fileType, const std::string& name);
    // Fills the stream's free room from the file position; the count read.
    DWORD ReadStream(CFlashStream& stream);
    // How much of a tag body to read: all of it, or, when the input holds
    // less, one byte more than is left, so that the read runs into the end.
    // A file on disk is measured again before a body is cut: it may grow.
    DWORD BoundedBodyLen(DWORD len);

    // Length of the input as last measured, -1 before.
    LONGLONG m_nFileLen;
    // The length of a memory input never changes.
    BOOL m_bMemoryInput;
};
