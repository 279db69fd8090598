/*
 * Forwards writes to the process-wide manager, and wraps a file reader in an untyped handle for
 * reading back. Init makes the handle, GetNextPackage is called on it until it fails, and Destroy
 * ends it.
 */
#include "base/raw_log.h"

#include "base/raw_log_mgr.h"
#include "base/raw_log_reader.h"
#include "base/types.h"

int CRawLog::WriteRawLog(const char* type, const unsigned char* data, unsigned int length)
{
    return CRawLogMgr::Instance().WriteRawLog(type, data, length);
}

int CRawLog::WriteRawLog(const char* type, const std::string& data)
{
    return CRawLogMgr::Instance().WriteRawLog(type, data);
}

int CRawLog::WriteRawLog(const char* type, CDataPackage& data)
{
    return CRawLogMgr::Instance().WriteRawLog(type, data);
}

void* CRawLog::Init(const std::string& path)
{
    CRawLogReader* reader = new CRawLogReader();
    if (RV_FAILED(reader->Init(path))) {
        delete reader;
        return nullptr;
    }
    return reader;
}

int CRawLog::GetNextPackage(void* handle, CDataPackage*& package)
{
    if (handle == nullptr) {
        return RV_ERROR_FAILURE;
    }
    // The cast is unchecked: the handle must come from Init and not yet be destroyed.
    return static_cast<CRawLogReader*>(handle)->GetNextData(package);
}

void CRawLog::Destroy(void* handle)
{
    delete static_cast<CRawLogReader*>(handle);
}
