/*
 * Copies bytes out of or into a caller's block through two cursors that advance independently.
 * Both directions clip the request to what is left before the end, copy that much and report a
 * short copy as an error, although the bytes have moved.
 */
#include "base/no_malloc_data_block.h"

#include <algorithm>
#include <cstring>

#include "base/log_wrapper.h"

namespace {

// Reports the count copied; a short copy is 10013.
int FinishCopy(DWORD copied, DWORD aCount, DWORD* pDone)
{
    if (pDone) {
        *pDone = copied;
    }
    return copied == aCount ? RV_OK : RV_ERROR_PARTIAL_DATA;
}

// How many of aCount bytes fit between a cursor and the end.
DWORD Fitting(const char* cursor, const char* end, DWORD aCount)
{
    // Tested first because a negative distance would turn into a huge size_t below.
    if (cursor >= end) {
        return 0;
    }
    return static_cast<DWORD>(std::min<size_t>(aCount, static_cast<size_t>(end - cursor)));
}

}  // namespace

// Write goes through the cast pointer, so a block passed here must be writable memory if Write is
// ever used on it.
CNoMallocDataBlock::CNoMallocDataBlock(LPCSTR aData, DWORD aLen)
    : m_begin(aData),
      m_end(aData ? aData + aLen : nullptr),
      m_currentRead(aData),
      m_currentWrite(const_cast<char*>(aData))
{
    RV_ASSERT(m_begin);
}

int CNoMallocDataBlock::Read(LPVOID aDst, DWORD aCount, DWORD* pRead)
{
    RV_ASSERT_RETURN(aDst, RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(m_currentRead, RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT(m_currentRead <= m_end);

    // In a 10-byte block, a first Read of 6 copies 6; a second copies the last 4, sets pRead to 4
    // and returns RV_ERROR_PARTIAL_DATA.
    const DWORD n = Fitting(m_currentRead, m_end, aCount);
    std::memcpy(aDst, m_currentRead, n);
    m_currentRead += n;
    return FinishCopy(n, aCount, pRead);
}

int CNoMallocDataBlock::Write(LPCVOID aSrc, DWORD aCount, DWORD* pWritten)
{
    RV_ASSERT_RETURN(aSrc, RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(m_currentWrite, RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT(m_currentWrite <= m_end);

    const DWORD n = Fitting(m_currentWrite, m_end, aCount);
    std::memcpy(m_currentWrite, aSrc, n);
    m_currentWrite += n;
    return FinishCopy(n, aCount, pWritten);
}
