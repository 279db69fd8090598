/*
 * Keeps a whole file in one string and one position. fopen sets both and decides whether writes
 * are allowed; reads and seeks then move the position, while a write goes to the end of the string
 * wherever the position was. Reading past the end yields 0 bytes rather than an error.
 */
#include "base/kv_file_memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/kv_file_seek.h"

int CKVFileMemory::fopen(const std::string& content, const std::string& flag)
{
    // The explicit copy is an rvalue, so this picks the moving overload below; passing content
    // itself would call this method again without end.
    return fopen(std::string(content), flag);
}

int CKVFileMemory::fopen(std::string&& content, const std::string& flag)
{
    RV_ASSERT_RETURN(!flag.empty(), RV_ERROR_INVALID_ARG);
    // Only the first letter counts, so "r+b" opens for reading only.
    switch (flag[0]) {
        case 'a':
            return RV_ERROR_NOT_IMPLEMENTED;
        case 'w':
            if (!content.empty()) {
                return RV_ERROR_NOT_IMPLEMENTED;
            }
            m_bWrite = true;
            m_content.clear();
            break;
        default:
            m_bWrite = false;
            m_content = std::move(content);
            break;
    }
    m_pos = 0;
    return RV_OK;
}

// A refused seek keeps the position.
int CKVFileMemory::fseek(long offset, int origin)
{
    size_t target = 0;
    if (!SeekTargetInContent(offset, origin, m_pos, m_content.size(), target)) {
        RV_LOG_WARN_THIS("seek outside the content, offset=" << offset << ", origin=" << origin
                                                             << ", size=" << m_content.size());
        return RV_ERROR_INVALID_ARG;
    }
    m_pos = target;
    return RV_OK;
}

size_t CKVFileMemory::fwrite(const BYTE* data, size_t len)
{
    RV_ASSERT_RETURN(m_bWrite, static_cast<size_t>(-1));
    m_content.append(reinterpret_cast<const char*>(data), len);
    m_pos = m_content.size();
    return len;
}

size_t CKVFileMemory::fwrite(const std::string& data)
{
    return fwrite(reinterpret_cast<const BYTE*>(data.data()), data.size());
}

size_t CKVFileMemory::fread(BYTE* data, size_t len)
{
    if (m_pos >= m_content.size()) {
        return 0;
    }
    // With 10 bytes of content, position 7 and len 8, this copies the 3 bytes left.
    const size_t count = std::min(len, m_content.size() - m_pos);
    memcpy(data, m_content.data() + m_pos, count);
    m_pos += count;
    return count;
}

const std::string& CKVFileMemory::GetFileName()
{
    static const std::string kNoName;
    return kNoName;
}
