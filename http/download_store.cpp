#include "http/download_store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log_wrapper.h"
#include "http/http_client.h"

CDownloadStore::CDownloadStore()
{
    m_buffer.reserve(kBufferReserve);
}

CDownloadStore::~CDownloadStore()
{
    FreeMemory();
}

int CDownloadStore::OpenFile(const std::string& path, bool append)
{
    FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (file == nullptr) {
        return RV_ERROR_FAILURE;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    FreeMemory();
    m_buffer.clear();
    m_path = path;
    m_saved = size > 0 ? static_cast<DWORD>(size) : 0;
    return RV_OK;
}

void CDownloadStore::UseMemory()
{
    FreeMemory();
    m_buffer.clear();
    m_path.clear();
    m_saved = 0;
}

void CDownloadStore::Add(CDataPackage& data)
{
    for (const CDataPackage* block = &data; block != nullptr; block = block->GetNext()) {
        m_buffer.append(block->GetTopLevelReadPtr(), block->GetTopLevelLength());
    }
}

int CDownloadStore::Save()
{
    if (m_buffer.empty()) {
        return RV_OK;
    }
    const DWORD size = static_cast<DWORD>(m_buffer.size());
    if (InMemory()) {
        CDataPackage block(size, m_buffer.data(), CDataPackage::DONT_DELETE, size);
        CDataPackage* copy = block.DuplicatePackage();
        RV_ASSERT_RETURN(copy, RV_ERROR_OUT_OF_MEMORY);
        if (m_memory == nullptr) {
            m_memory = copy;
        } else {
            m_memory->Append(copy);
        }
        m_saved += size;
        m_buffer.clear();
        return RV_OK;
    }
    FILE* file = std::fopen(m_path.c_str(), "ab");
    if (file == nullptr) {
        RV_LOG_INFO_THIS("can't open the file:" << m_path << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    const size_t written = std::fwrite(m_buffer.data(), 1, m_buffer.size(), file);
    const bool closed = std::fclose(file) == 0;
    m_saved += static_cast<DWORD>(written);
    m_buffer.clear();
    if (written != size || !closed) {
        RV_ASSERT_FAILED("nWrite == m_strBuf.length()");
        return RV_ERROR_PARSE_FAILED;
    }
    return RV_OK;
}

void CDownloadStore::Discard()
{
    m_buffer.clear();
    m_saved = 0;
    FreeMemory();
    if (!m_path.empty()) {
        std::remove(m_path.c_str());
    }
}

int CDownloadStore::Truncate()
{
    m_buffer.clear();
    m_saved = 0;
    FreeMemory();
    if (m_path.empty()) {
        return RV_OK;
    }
    FILE* file = std::fopen(m_path.c_str(), "wb");
    if (file == nullptr) {
        return RV_ERROR_FAILURE;
    }
    std::fclose(file);
    return RV_OK;
}

void CDownloadStore::FreeMemory()
{
    if (m_memory != nullptr) {
        m_memory->DestroyPackage();
        m_memory = nullptr;
    }
}

namespace DownloadAnswer {

std::string RangeFrom(DWORD offset)
{
    return offset == 0 ? std::string() : "bytes=" + std::to_string(offset) + "-";
}

DWORD ContentLength(IHttpClient& client, BOOL& hasLength)
{
    std::string value;
    hasLength = RV_SUCCEEDED(client.GetResponseHeader("Content-Length", value));
    if (!hasLength) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return 0;
    }
    return static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
}

BOOL AcceptsRanges(IHttpClient& client)
{
    std::string value;
    if (RV_FAILED(client.GetResponseHeader("Accept-Ranges", value))) {
        return FALSE;
    }
    if (value != "bytes") {
        RV_ASSERT_FAILED("strValue == \"bytes\"");
    }
    return TRUE;
}

}  // namespace DownloadAnswer
