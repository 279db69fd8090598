/*
 * Opens a raw-log file and turns each record into a package, reading four length bytes first and
 * then that many bytes of content. Init must succeed before GetNextData, which reads on from where
 * the last call stopped. After a failure the position may lie inside a record, so the caller has
 * to stop there.
 */
#include "base/raw_log_reader.h"

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"
#include "base/raw_log_writer.h"

int CRawLogReader::Init(const std::string& path)
{
    m_file = CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_BUFFER);
    const int rv = m_file->fopen(path, "rb");
    if (RV_FAILED(rv)) {
        m_file = nullptr;
    }
    return rv;
}

int CRawLogReader::GetNextData(CDataPackage*& package)
{
    RV_ASSERT_RETURN(m_file.Get(), RV_ERROR_FAILURE);

    CDataPackage header(sizeof(unsigned int));
    const DWORD headerLength = header.GetTopLevelSpace();
    if (m_file->fread(reinterpret_cast<BYTE*>(header.GetTopLevelWritePtr()), headerLength) < headerLength) {
        return RV_ERROR_FAILURE;
    }
    header.AdvanceTopLevelWritePtr(headerLength);
    unsigned int length = 0;
    CByteStreamT<CDataPackage, CLittleEndianConvertor> stream(header);
    stream >> length;
    if (!stream.IsGood() || length == 0) {
        return RV_ERROR_FAILURE;
    }
    // Checked before the body is allocated, so a damaged length cannot ask for up to 4 GB.
    if (length > CRawLogWriter::kMaxRecordLength) {
        RV_LOG_WARN_THIS("record too long, length=" << length << ", file=" << m_file->GetFileName());
        return RV_ERROR_FAILURE;
    }

    CDataPackage body(length);
    if (body.GetTopLevelSpace() < length ||
        m_file->fread(reinterpret_cast<BYTE*>(body.GetTopLevelWritePtr()), length) < length) {
        return RV_ERROR_FAILURE;
    }
    body.AdvancePackageWritePtr(length);
    // `body` ends with this call, so the caller gets a duplicate; `package` is set only on
    // success.
    CDataPackage* copy = body.DuplicatePackage();
    RV_ASSERT_RETURN(copy, RV_ERROR_OUT_OF_MEMORY);
    package = copy;
    return RV_OK;
}
