// Big-endian byte stream over one CDataPackage: every FLV, AMF0 and RTMP
// field is read and written through it.
//
//   writes fill the free room behind the package's write pointer;
//   reads consume the package's unread bytes (Peek copies without consuming).
//
// The stream never grows its package: a writer sizes it first from the exact
// encoded length (the GetEncodeLen operations). Every operation checks for a
// package and enough room or data first and otherwise logs an assertion and
// returns 10015 without touching anything. A short-lived local of one thread.
#pragma once

#include "base/data_package.h"
#include "base/types.h"

class CFlashStream
{
public:
    // Owns a new package of exactly `capacity` free bytes.
    explicit CFlashStream(UI32 capacity);
    // With bDuplicate set the stream owns a duplicate of the package (same
    // bytes, its own pointers); otherwise it works on the caller's package,
    // which must outlive the stream, and reading consumes it.
    CFlashStream(CDataPackage& data, BOOL bDuplicate);
    ~CFlashStream();

    CFlashStream(const CFlashStream&) = delete;
    CFlashStream& operator=(const CFlashStream&) = delete;

    // bBigEndian clear keeps the host's (little-endian) order.
    int PutUI8(UI8 value);
    int PutUI16(UI16 value, BOOL bBigEndian = TRUE);
    // The low 24 bits; big-endian with the flag set, host order without.
    int PutUI24(UI24 value, BOOL bBigEndian = TRUE);
    int PutUI32(UI32 value, BOOL bBigEndian = TRUE);
    // IEEE-754 binary64, sign and exponent first.
    int PutDouble(double value);
    int PutData(const BYTE* data, UI32 len);

    int GetUI8(UI8& value);
    int GetUI16(UI16& value, BOOL bBigEndian = TRUE);
    // Always big-endian and unsigned, whatever the flag says.
    int GetUI24(UI24& value, BOOL bBigEndian = TRUE);
    int GetUI32(UI32& value, BOOL bBigEndian = TRUE);
    int GetDouble(double& value);
    int GetData(BYTE* data, UI32 len);
    int Peek(BYTE* data, UI32 len);

    // bRead set: no unread byte left; clear: no free room left. TRUE without
    // a package.
    BOOL Eof(BOOL bRead);
    // bRead set: skips n unread bytes. Clear: counts n bytes, filled in place
    // through GetWritePtr, as written.
    int Forward(UI32 n, BOOL bRead);
    BYTE* GetWritePtr();
    const BYTE* GetReadPtr();
    CDataPackage* GetBuf() { return m_data; }

private:
    // A 16- or 32-bit value in network or host order; the caller has
    // checked for room or data.
    template <class T>
    int WriteNumber(T value, BOOL bBigEndian);
    template <class T>
    int ReadNumber(T& value, BOOL bBigEndian);

    CDataPackage* m_data;
    BOOL m_bOwnData;
};
