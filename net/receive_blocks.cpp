#include "net/receive_blocks.h"

#include <algorithm>

#include "base/log_wrapper.h"

char* CReceiveBlocks::Room(DWORD& size)
{
    if (!EnsureRoom()) {
        size = 0;
        return nullptr;
    }
    size = std::min(kBlockSize - m_used, kMaxRead);
    return m_kept[m_current]->GetData() + m_used;
}

void CReceiveBlocks::Take(DWORD length, CDataPackage& slice)
{
    CBlobData* block = m_kept[m_current].Get();
    RV_ASSERT_RETURN_VOID(block && length <= kBlockSize - m_used);
    slice.Reset(block, m_used, length);
    m_used += length;
}

bool CReceiveBlocks::EnsureRoom()
{
    if (m_kept[m_current].Get() != nullptr && kBlockSize - m_used >= kMinRoom) {
        return true;
    }
    m_used = 0;
    // A block whose count is 1 is held by this list only: the last holder
    // of a slice has released it, after every read of its bytes.
    const size_t oldest = (m_current + 1) % kKeptBlocks;
    size_t chosen = oldest;
    for (size_t i = 0; i < kKeptBlocks; ++i) {
        const size_t index = (oldest + i) % kKeptBlocks;
        CBlobData* block = m_kept[index].Get();
        if (block == nullptr || block->GetReference() == 1) {
            chosen = index;
            break;
        }
        if (i + 1 == kKeptBlocks) {
            // All held: the oldest is left to its holders.
            m_kept[oldest] = nullptr;
        }
    }
    m_current = chosen;
    if (m_kept[m_current].Get() != nullptr) {
        return true;
    }
    CSmartPointer<CBlobData> block;
    if (RV_FAILED(CBlobData::CreateBlobData(block.ParaOut(), kBlockSize, nullptr))) {
        return false;
    }
    m_kept[m_current] = block;
    return true;
}
