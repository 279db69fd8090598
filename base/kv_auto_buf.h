// A heap buffer that grows with every write needing room: the block of a
// byte stream whose final size is not known in advance. Its contents are
// taken out as a copy (a heap data package or a string), which leaves the
// buffer as it was. Write-only as a stream block; one thread at a time.
#pragma once

#include <string>

#include "base/types.h"

class CDataPackage;

class CKVAutoBuf
{
public:
    CKVAutoBuf();
    ~CKVAutoBuf();
    CKVAutoBuf(const CKVAutoBuf&) = delete;
    CKVAutoBuf& operator=(const CKVAutoBuf&) = delete;

    // Appends aCount bytes (a null aSrc reserves them uncopied), growing by at
    // least 1024 bytes a step. 10007 when the buffer cannot grow, or when the
    // contents would pass 4 GiB; nothing changes then.
    int Write(LPCVOID aSrc, DWORD aCount, DWORD* written);
    // Not supported: 10004.
    int Read(LPVOID aDst, DWORD aCount, DWORD* read, BOOL advance);

    // A heap package (DUPLICATED, freed with DestroyPackage) holding a copy of
    // the contents; null when there are none.
    CDataPackage* Change2Package();
    std::string Change2String();

    char* GetBuffer() { return m_pBuffer; }
    DWORD GetBufferWriteOffset() { return m_nWriteOffset; }

private:
    // True when bytes lie between the offsets (asserts they are in order).
    bool HasContents() const;

    char* m_pBuffer;
    DWORD m_dwCapacity;
    DWORD m_nReadOffset = 0;
    DWORD m_nWriteOffset = 0;
};
