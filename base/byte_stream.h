// Integers, raw bytes and strings written into and read from a data block
// (CDataPackage or CKVAutoBuf) in the byte order of ConvertorType. The stream
// remembers the first failure of each direction and then leaves the block
// alone, so callers chain operators and test IsGood once. Bytes written
// before a failure stay in the block. Lives for one job on one thread; the
// block is the caller's and must outlive the stream.
//
//   string = length:16 *OCTET  ; length < STRING_LEN_MAX, no terminator
//
// A DataBlock offers int Read(LPVOID, DWORD, DWORD*, BOOL advance) and
// int Write(LPCVOID, DWORD, DWORD*). Over a data package, writes go into the
// first package's free room only: writers size the package first.
#pragma once

#include <algorithm>
#include <string>

#include "base/log_wrapper.h"
#include "base/types.h"

template <class DataBlock, class ConvertorType>
class CByteStreamT
{
public:
    static constexpr DWORD STRING_LEN_MAX = 0x7fff;

    explicit CByteStreamT(DataBlock& aBlock) : m_Block(aBlock) {}
    CByteStreamT(const CByteStreamT&) = delete;
    CByteStreamT& operator=(const CByteStreamT&) = delete;

    BOOL IsGood() const { return RV_SUCCEEDED(m_ResultRead) && RV_SUCCEEDED(m_ResultWrite); }

    CByteStreamT& Write(const void* aData, DWORD aCount)
    {
        if (RV_SUCCEEDED(m_ResultWrite)) {
            m_ResultWrite = m_Block.Write(aData, aCount, nullptr);
            if (RV_SUCCEEDED(m_ResultWrite)) {
                return *this;
            }
        }
        return WriteFailed();
    }

    // Consumes the bytes from the block.
    CByteStreamT& Read(void* aData, DWORD aCount)
    {
        if (RV_SUCCEEDED(m_ResultRead)) {
            m_ResultRead = m_Block.Read(aData, aCount, nullptr, TRUE);
            if (RV_SUCCEEDED(m_ResultRead)) {
                return *this;
            }
        }
        return ReadFailed();
    }

    CByteStreamT& WriteString(const char* aData, DWORD aLen)
    {
        if (aLen >= STRING_LEN_MAX) {
            RV_ASSERT(aLen < STRING_LEN_MAX);
            RV_LOG_ERROR_THIS("CByteStreamT::WriteString, too long, len=" << aLen);
            m_ResultWrite = RV_ERROR_UNEXPECTED;
            return *this;
        }
        *this << static_cast<unsigned short>(aLen);
        return aLen > 0 ? Write(aData, aLen) : *this;
    }

    CByteStreamT& operator<<(unsigned char aValue) { return Write(&aValue, sizeof(aValue)); }
    CByteStreamT& operator<<(unsigned short aValue) { return WriteSwapped(aValue); }
    CByteStreamT& operator<<(unsigned int aValue) { return WriteSwapped(aValue); }
    CByteStreamT& operator<<(int aValue) { return WriteSwapped(static_cast<unsigned int>(aValue)); }
    CByteStreamT& operator<<(long long aValue) { return WriteSwapped(aValue); }
    CByteStreamT& operator<<(const std::string& aValue)
    {
        return WriteString(aValue.data(), static_cast<DWORD>(std::min<size_t>(aValue.size(), ~DWORD(0))));
    }

    CByteStreamT& operator>>(unsigned char& aValue) { return Read(&aValue, sizeof(aValue)); }
    CByteStreamT& operator>>(unsigned short& aValue) { return ReadSwapped(aValue); }
    CByteStreamT& operator>>(unsigned int& aValue) { return ReadSwapped(aValue); }
    CByteStreamT& operator>>(int& aValue) { return ReadSwapped(reinterpret_cast<unsigned int&>(aValue)); }
    CByteStreamT& operator>>(long long& aValue) { return ReadSwapped(aValue); }
    // A string that is too long sets 10006 and leaves aValue as it was.
    CByteStreamT& operator>>(std::string& aValue)
    {
        unsigned short len = 0;
        *this >> len;
        if (len >= STRING_LEN_MAX) {
            RV_ASSERT(len < STRING_LEN_MAX);
            RV_LOG_ERROR_THIS("CByteStreamT::operator>>CStringWrapper, too long, len=" << len);
            m_ResultRead = RV_ERROR_UNEXPECTED;
            return *this;
        }
        aValue.clear();
        if (len == 0) {
            return *this;
        }
        aValue.resize(len);
        return Read(&aValue[0], len);
    }

private:
    // Kept apart so that the good path stays small enough to inline.
    __attribute__((noinline)) CByteStreamT& WriteFailed()
    {
        RV_LOG_ERROR_THIS("CByteStreamT::Write, can't write. m_ResultWrite=" << m_ResultWrite);
        return *this;
    }
    __attribute__((noinline)) CByteStreamT& ReadFailed()
    {
        RV_LOG_ERROR_THIS("CByteStreamT::Read, can't read. m_ResultRead=" << m_ResultRead);
        RV_ASSERT(FALSE);
        return *this;
    }

    template <class T>
    CByteStreamT& WriteSwapped(T aValue)
    {
        ConvertorType::Swap(aValue);
        return Write(&aValue, sizeof(aValue));
    }

    // Swaps also after a short read, which has filled the front of aValue.
    template <class T>
    CByteStreamT& ReadSwapped(T& aValue)
    {
        Read(&aValue, sizeof(aValue));
        ConvertorType::Swap(aValue);
        return *this;
    }

    DataBlock& m_Block;
    int m_ResultRead = RV_OK;
    int m_ResultWrite = RV_OK;
};
