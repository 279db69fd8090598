/*
 * Opens its file once at construction and writes each record as a length followed by the bytes.
 * Five bytes of data become 05 00 00 00 and then the five, nine in all. A failed open drops the
 * file object, which is what Write tests for.
 */
#include "base/raw_log_writer.h"

#include "base/byte_stream.h"
#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "base/kv_file_factory.h"
#include "base/log_wrapper.h"

CRawLogWriter::CRawLogWriter(const std::string& path)
    : m_file(CKVFileFactory::CreateKVFile(CKVFileFactory::KV_FILE_BUFFER))
{
    if (m_file && RV_FAILED(m_file->fopen(path, "wb"))) {
        m_file = nullptr;
    }
}

int CRawLogWriter::Write(const unsigned char* data, unsigned int length)
{
    // Empty data is refused: the reader fails at a zero length, which would cut off the records
    // after it.
    if (!m_file.Get() || data == nullptr || length == 0) {
        RV_ASSERT_FAILED("m_file.Get() && buf && dwLen");
        return RV_ERROR_FAILURE;
    }
    // A longer record could never be read back, nor anything after it.
    RV_ASSERT_RETURN(length <= kMaxRecordLength, RV_ERROR_INVALID_ARG);

    CDataPackage header(sizeof(unsigned int));
    CByteStreamT<CDataPackage, CLittleEndianConvertor> stream(header);
    stream << length;
    const size_t headerLength = header.GetTopLevelLength();
    if (!stream.IsGood() ||
        m_file->fwrite(reinterpret_cast<const BYTE*>(header.GetTopLevelReadPtr()), headerLength) < headerLength) {
        return RV_ERROR_FAILURE;
    }
    return m_file->fwrite(data, length) == length ? RV_OK : RV_ERROR_FAILURE;
}
