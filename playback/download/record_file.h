// A file of length-prefixed records that one writer appends to and one
// reader consumes in batches. The reader's position is kept in the file, so
// what was consumed stays consumed across restarts; writer and committing
// reader exclude each other with a whole-file lock, also across processes.
//
//   record-file = save-pos:32 *record     ; little-endian, save-pos >= 4
//   record      = length:32 length*OCTET  ; length > 0
//
// A plain object used on one thread; each call opens and closes the file.
#pragma once

#include <cstdio>
#include <list>
#include <string>

#include "base/types.h"

class CRecordFile
{
public:
    // A writer creates a missing file holding only its header.
    CRecordFile(const std::string& strFileName, BOOL bRead);

    // Takes (bLock) or drops the blocking write lock on the whole file; 10008
    // without a file.
    int SetLock(FILE* fp, BOOL bLock);
    // Appends one record; 10015 on a reader or when the file cannot be
    // opened, 10008 for an empty record.
    int WriteRecord(const std::string& strRecord);
    // dwPos 0xFFFFFFFF starts a run at the saved position; any other dwPos
    // (as returned by the previous call) is first committed as consumed.
    // Appends at most wCount records, each followed by one zero character,
    // and returns in dwPos the position after the last one. 0; 10015 on a
    // writer or when the file cannot be opened; 10008 for a dwPos outside
    // the records.
    int ReadRecords(std::list<std::string>& records, WORD wCount, DWORD& dwPos);

private:
    // Saved positions below it would read the header as a record.
    static constexpr DWORD kHeaderLen = 4;

    std::string m_filename;
    BYTE m_bRead;
};
