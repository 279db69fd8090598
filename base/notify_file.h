// Notify files: a small file-based queue through which the library hands
// records to a background service. Writers append records; a reader keeps
// its own position, and deletes the file once it has read everything and
// the file has been quiet for 30 seconds. Several processes and threads may
// use a file at once: each operation opens the file, holds a whole-file lock
// while it reads, writes or deletes, and closes it again.
//
// file   = header *record         header: 32-bit 4, skipped by readers
// record = id:int64 key-length:uint16 key content-length:uint16 content
// Integers in native (little-endian) order; texts without terminator;
// content is never empty.
//
// Two files at fixed names in the run folder: the notify file ".notify.svr"
// and its backup ".notify.svr.bak". Both are opened without following a
// symlink planted at their names.
#pragma once

#include <cstdio>
#include <list>
#include <string>

#include "base/export.h"
#include "base/types.h"

// One record handed to a reader; the caller's list owns it.
class CNotifyFileRecord
{
public:
    CNotifyFileRecord(LONGLONG id, std::string key, std::string content)
        : m_id(id), m_strKey(std::move(key)), m_strContent(std::move(content))
    {
    }

    LONGLONG m_id;
    std::string m_strKey;
    std::string m_strContent;
};

// One notify file, as a writer (may only write) or a reader (may only read).
class CNotifyFile
{
public:
    // The reader position that stands for the first record; any other
    // position is the file offset of the next unread byte.
    static constexpr DWORD kFirstRecord = 0xFFFFFFFF;

    // A writer creates a missing file with its header.
    CNotifyFile(const std::string& name, BOOL bRead);

    // Takes (`bLock`) or releases the whole-file lock, waiting for it:
    // exclusive for a writer, shared for a reader, so that it excludes
    // writers and is granted on a file opened for reading.
    int SetLock(FILE* fp, BOOL bLock);
    // Appends one record; 10008 for empty content or a text longer than
    // 65,535 bytes, 10015 when the file cannot be opened.
    int WriteRecord(LONGLONG id, const std::string& key, const std::string& content);
    // Appends up to `maxCount` records read from `ioPos` and moves `ioPos`
    // past them. An incomplete last record is left for a later call. At the
    // end of a file quiet for 30 seconds, deletes it and starts over.
    int ReadRecords(std::list<CNotifyFileRecord*>& outRecords, WORD maxCount, DWORD& ioPos);

    // Deletes the file when it holds nothing past the reader position `pos`,
    // under the writers' lock. TRUE when the file is gone.
    BOOL RemoveIfRead(DWORD pos);

    // The run folder's notify file, or its backup with `bBak`.
    static int GetDefaultNotifyFile(std::string& outPath, BOOL bBak);

private:
    // Appends the bytes (the header first when the file is empty) in one
    // write under the lock, into the file still at the name.
    int Append(const std::string& bytes);
    // Takes (F_RDLCK, F_WRLCK) or releases (F_UNLCK) the lock, waiting for it.
    static void LockWholeFile(int fd, short type);

    std::string m_filename;
    bool m_bRead;
};

// `bNotify` TRUE selects the notify file, FALSE the backup file.
STROVIK_EXTERN_C int Notify2Backsvr(LONGLONG id, const std::string& key, const std::string& content, BOOL bNotify);
STROVIK_EXTERN_C int ReadFromNotify(std::list<CNotifyFileRecord*>& outRecords, WORD maxCount, DWORD& ioPos,
                                    BOOL bNotify);
// Rewrites the backup file without the records of that id and key (the
// content is not compared). Nobody else may write to the backup file
// meanwhile.
STROVIK_EXTERN_C int RemoveFromBackNotify(LONGLONG id, const std::string& key, const std::string& content);
// Moves every record of the backup file, in order, to the end of the
// notify file and deletes the backup file.
STROVIK_EXTERN_C int NotifyAll2Back();
