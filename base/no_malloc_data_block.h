// Independent read and write cursors over a block the caller owns; allocates
// and owns nothing. Writing does not make bytes readable and reading does not
// free room: both cursors stop at the end of the block. One thread at a time.
#pragma once

#include "base/types.h"

class CNoMallocDataBlock
{
public:
    CNoMallocDataBlock(LPCSTR aData, DWORD aLen);

    // Copy up to aCount bytes and move the cursor past them; the count copied
    // goes to pRead/pWritten. 0 when all fitted, 10013 for a short copy,
    // 10008 without a buffer, 10002 for a block made over null.
    int Read(LPVOID aDst, DWORD aCount, DWORD* pRead);
    int Write(LPCVOID aSrc, DWORD aCount, DWORD* pWritten);

private:
    const char* m_begin;
    const char* m_end;
    const char* m_currentRead;
    char* m_currentWrite;
};
