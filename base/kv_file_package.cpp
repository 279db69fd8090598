/*
 * Presents a chain of packages as one continuous file. Open duplicates the chain and lists its
 * non-empty packages as blocks with their starting offsets. From then on m_pos is the position in
 * the whole file and m_block the block that holds it, and the two must move together: fseek looks
 * the block up again, fread steps to the next one as it crosses a boundary.
 */
#include "base/kv_file_package.h"

#include <algorithm>
#include <cstring>

#include "base/data_package.h"
#include "base/kv_file_seek.h"

CKVFilePackage::~CKVFilePackage()
{
    Release();
}

// The blocks point into the chain's memory, so the list must be cleared whenever the chain is
// destroyed.
void CKVFilePackage::Release()
{
    if (m_pChain) {
        m_pChain->DestroyPackage();
        m_pChain = nullptr;
    }
    m_blocks.clear();
    m_size = 0;
    m_pos = 0;
    m_block = 0;
}

int CKVFilePackage::Open(const CDataPackage& data)
{
    Release();
    m_pChain = data.DuplicatePackage();
    RV_ASSERT_RETURN(m_pChain, RV_ERROR_OUT_OF_MEMORY);
    for (const CDataPackage* p = m_pChain; p; p = p->GetNext()) {
        const size_t len = p->GetTopLevelLength();
        if (len > 0) {
            // A block starts at the total so far: lengths 3, 0 and 5 give starts 0 and 3 and a
            // size of 8. Skipping empty packages keeps the starts strictly increasing, which
            // FindBlock's search relies on.
            m_blocks.push_back({p->GetTopLevelReadPtr(), len, m_size});
            m_size += len;
        }
    }
    return RV_OK;
}

int CKVFilePackage::fopen(const std::string& /*name*/, const std::string& /*flag*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

int CKVFilePackage::fseek(long offset, int origin)
{
    size_t target = 0;
    if (!SeekTargetInContent(offset, origin, m_pos, m_size, target)) {
        RV_LOG_WARN_THIS("seek outside the content, offset=" << offset << ", origin=" << origin
                                                             << ", size=" << m_size);
        return RV_ERROR_INVALID_ARG;
    }
    m_pos = target;
    FindBlock();
    return RV_OK;
}

void CKVFilePackage::FindBlock()
{
    if (m_blocks.empty()) {
        m_block = 0;
        return;
    }
    // Finds the first block starting after m_pos and steps back one. With starts 0 and 3, position
    // 2 gives block 0, and positions 3 and 8 give block 1. The first start is 0, so the result is
    // never begin() and the subtraction cannot wrap.
    const auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), m_pos,
                                        [](size_t pos, const Block& block) { return pos < block.start; });
    m_block = static_cast<size_t>(after - m_blocks.begin()) - 1;
}

size_t CKVFilePackage::fwrite(const BYTE* /*data*/, size_t /*len*/)
{
    RV_ASSERT_FAILED("read-only");
    return static_cast<size_t>(-1);
}

size_t CKVFilePackage::fwrite(const std::string& data)
{
    return fwrite(reinterpret_cast<const BYTE*>(data.data()), data.size());
}

size_t CKVFilePackage::fread(BYTE* data, size_t len)
{
    size_t done = 0;
    while (done < len && m_pos < m_size) {
        const Block& block = m_blocks[m_block];
        const size_t offset = m_pos - block.start;
        const size_t count = std::min(len - done, block.len - offset);
        memcpy(data + done, block.data + offset, count);
        done += count;
        m_pos += count;
        // At the end of the last block the index stays, so it remains a valid subscript.
        if (offset + count == block.len && m_block + 1 < m_blocks.size()) {
            ++m_block;
        }
    }
    return done;
}

const std::string& CKVFilePackage::GetFileName()
{
    static const std::string kNoName;
    return kNoName;
}
