/*
 * Reads and writes integers, doubles and raw bytes at the two ends of one package. The Put methods
 * assert that a package exists and has room for the whole field, then make one write; the Get
 * methods do the same with the unread length, so a shortage is noticed before the first byte of a
 * field is moved. 16- and 32-bit values go through WriteNumber and ReadNumber, while 24-bit values
 * and doubles pass through local byte arrays. Forward and the two pointer getters serve callers
 * that fill or skip bytes in place.
 */
#include "media/flash_stream.h"

#include <cstring>

#include "base/endian_convertor.h"
#include "base/log_wrapper.h"

// The value comes in by copy, so swapping it in place leaves the caller's variable alone.
template <class T>
int CFlashStream::WriteNumber(T value, BOOL bBigEndian)
{
    if (bBigEndian) {
        CBigEndianConvertor::Swap(value);
    }
    return m_data->Write(&value, sizeof(value));
}

// Reads into a local first, so a failed read leaves the caller's value as it was.
template <class T>
int CFlashStream::ReadNumber(T& value, BOOL bBigEndian)
{
    T raw;
    const int rv = m_data->Read(&raw, sizeof(raw));
    if (RV_FAILED(rv)) {
        return rv;
    }
    if (bBigEndian) {
        CBigEndianConvertor::Swap(raw);
    }
    value = raw;
    return rv;
}

CFlashStream::CFlashStream(UI32 capacity) : m_data(nullptr), m_bOwnData(TRUE)
{
    // The local block ends with this constructor, so the stream keeps a duplicate, which belongs
    // to it and is destroyed in the destructor.
    CDataPackage block(capacity);
    m_data = block.DuplicatePackage();
}

CFlashStream::CFlashStream(CDataPackage& data, BOOL bDuplicate)
    : m_data(bDuplicate ? data.DuplicatePackage() : &data), m_bOwnData(bDuplicate)
{
}

CFlashStream::~CFlashStream()
{
    // A borrowed package is left to the caller, who still holds a pointer to it.
    if (m_data && m_bOwnData) {
        m_data->DestroyPackage();
    }
}

int CFlashStream::PutUI8(UI8 value)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageSpace() >= sizeof(UI8), RV_ERROR_INVALID_STATE);
    return m_data->Write(&value, sizeof(value));
}

int CFlashStream::PutUI16(UI16 value, BOOL bBigEndian)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageSpace() >= sizeof(UI16), RV_ERROR_INVALID_STATE);
    return WriteNumber(value, bBigEndian);
}

int CFlashStream::PutUI24(UI24 value, BOOL bBigEndian)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageSpace() >= 3, RV_ERROR_INVALID_STATE);
    // The casts drop everything above bit 23. 0x010203 goes out as 01 02 03 with the flag set and
    // as 03 02 01 with it clear; the middle byte has the same place in both orders.
    const BYTE high = static_cast<BYTE>(value >> 16);
    const BYTE low = static_cast<BYTE>(value);
    const BYTE bytes[3] = {bBigEndian ? high : low, static_cast<BYTE>(value >> 8), bBigEndian ? low : high};
    return m_data->Write(bytes, sizeof(bytes));
}

int CFlashStream::PutUI32(UI32 value, BOOL bBigEndian)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageSpace() >= sizeof(UI32), RV_ERROR_INVALID_STATE);
    return WriteNumber(value, bBigEndian);
}

int CFlashStream::PutDouble(double value)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageSpace() >= 8, RV_ERROR_INVALID_STATE);
    BYTE bytes[8];
    CBigEndianConvertor::Swap8(&value, bytes);
    return m_data->Write(bytes, sizeof(bytes));
}

int CFlashStream::PutData(const BYTE* data, UI32 len)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageSpace() >= len, RV_ERROR_INVALID_STATE);
    return m_data->Write(data, len);
}

int CFlashStream::GetUI8(UI8& value)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= sizeof(UI8), RV_ERROR_INVALID_STATE);
    return m_data->Read(&value, sizeof(value));
}

int CFlashStream::GetUI16(UI16& value, BOOL bBigEndian)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= sizeof(UI16), RV_ERROR_INVALID_STATE);
    return ReadNumber(value, bBigEndian);
}

int CFlashStream::GetUI24(UI24& value, BOOL /*bBigEndian*/)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= 3, RV_ERROR_INVALID_STATE);
    BYTE bytes[3];
    const int rv = m_data->Read(bytes, sizeof(bytes));
    if (RV_SUCCEEDED(rv)) {
        // The first byte read is the highest: 01 02 03 gives 0x010203.
        value = (static_cast<UI24>(bytes[0]) << 16) | (static_cast<UI24>(bytes[1]) << 8) | bytes[2];
    }
    return rv;
}

int CFlashStream::GetUI32(UI32& value, BOOL bBigEndian)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= sizeof(UI32), RV_ERROR_INVALID_STATE);
    return ReadNumber(value, bBigEndian);
}

int CFlashStream::GetDouble(double& value)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= 8, RV_ERROR_INVALID_STATE);
    BYTE bytes[8];
    const int rv = m_data->Read(bytes, sizeof(bytes));
    if (RV_SUCCEEDED(rv)) {
        CBigEndianConvertor::Swap8(bytes, &value);
    }
    return rv;
}

int CFlashStream::GetData(BYTE* data, UI32 len)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= len, RV_ERROR_INVALID_STATE);
    return m_data->Read(data, len);
}

int CFlashStream::Peek(BYTE* data, UI32 len)
{
    RV_ASSERT_RETURN(m_data && m_data->GetPackageLength() >= len, RV_ERROR_INVALID_STATE);
    return m_data->Peek(data, len);
}

BOOL CFlashStream::Eof(BOOL bRead)
{
    // Without a package both ends count as exhausted, so a loop that runs until Eof stops.
    if (!m_data) {
        return TRUE;
    }
    return (bRead ? m_data->GetPackageLength() : m_data->GetPackageSpace()) == 0;
}

int CFlashStream::Forward(UI32 n, BOOL bRead)
{
    if (!m_data) {
        return RV_ERROR_INVALID_STATE;
    }
    // No range check is made here: a count beyond the data or the room is left to the package, and
    // its result is passed on.
    return bRead ? m_data->AdvancePackageReadPtr(n) : m_data->AdvancePackageWritePtr(n);
}

BYTE* CFlashStream::GetWritePtr()
{
    return m_data ? reinterpret_cast<BYTE*>(m_data->GetTopLevelWritePtr()) : nullptr;
}

const BYTE* CFlashStream::GetReadPtr()
{
    return m_data ? reinterpret_cast<const BYTE*>(m_data->GetTopLevelReadPtr()) : nullptr;
}
