/*
 * Collects written bytes in one malloc block that Write enlarges with realloc as needed. Nothing
 * here moves the read offset, so both Change2 methods copy everything written so far and can be
 * called again after further writes.
 */
#include "base/kv_auto_buf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/data_package.h"
#include "base/log_wrapper.h"

namespace {

constexpr DWORD kGrowStep = 1024;
constexpr ULONGLONG kMaxCapacity = std::numeric_limits<DWORD>::max();

}  // namespace

// If this allocation fails, the capacity is 0 and the first Write tries again, since realloc of a
// null pointer allocates.
CKVAutoBuf::CKVAutoBuf()
    : m_pBuffer(static_cast<char*>(std::malloc(kGrowStep))), m_dwCapacity(m_pBuffer ? kGrowStep : 0)
{
}

CKVAutoBuf::~CKVAutoBuf()
{
    std::free(m_pBuffer);
}

int CKVAutoBuf::Write(LPCVOID aSrc, DWORD aCount, DWORD* written)
{
    if (written) {
        *written = 0;
    }
    // 64-bit sums: a 32-bit offset plus a count may wrap.
    const ULONGLONG end = ULONGLONG(m_nWriteOffset) + aCount;
    if (end > kMaxCapacity) {
        RV_LOG_ERROR_THIS("CKVAutoBuf::Write, too large, offset=" << m_nWriteOffset << " count=" << aCount);
        return RV_ERROR_OUT_OF_MEMORY;
    }
    if (end > m_dwCapacity) {
        // With 1000 of 1024 bytes used, writing 100 grows the block to 2048, and writing 5000
        // grows it to 6024. Growing may move the block, so a pointer from GetBuffer does not
        // outlive it.
        const ULONGLONG capacity = std::min(ULONGLONG(m_dwCapacity) + std::max(aCount, kGrowStep), kMaxCapacity);
        char* grown = static_cast<char*>(std::realloc(m_pBuffer, capacity));
        if (!grown) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        m_pBuffer = grown;
        m_dwCapacity = static_cast<DWORD>(capacity);
    }
    if (aSrc && aCount > 0) {
        std::memcpy(m_pBuffer + m_nWriteOffset, aSrc, aCount);
    }
    m_nWriteOffset = static_cast<DWORD>(end);
    if (written) {
        *written = aCount;
    }
    return RV_OK;
}

int CKVAutoBuf::Read(LPVOID, DWORD, DWORD*, BOOL)
{
    RV_ASSERT(FALSE);
    return RV_ERROR_NOT_IMPLEMENTED;
}

bool CKVAutoBuf::HasContents() const
{
    RV_ASSERT(m_nWriteOffset >= m_nReadOffset);
    return m_nWriteOffset > m_nReadOffset;
}

CDataPackage* CKVAutoBuf::Change2Package()
{
    if (!HasContents()) {
        return nullptr;
    }
    const DWORD length = m_nWriteOffset - m_nReadOffset;
    // Only a window over the buffer; DuplicatePackage copies caller memory, so the result stays
    // valid when the buffer grows or goes.
    CDataPackage contents(length, m_pBuffer + m_nReadOffset, CDataPackage::DONT_DELETE, length);
    return contents.DuplicatePackage();
}

std::string CKVAutoBuf::Change2String()
{
    if (!HasContents()) {
        return std::string();
    }
    return std::string(m_pBuffer + m_nReadOffset, m_nWriteOffset - m_nReadOffset);
}
