// The body of an FLV script-data tag: an AMF0 string holding the name (such
// as "onMetaData") followed by an AMF0 ECMA array of named values:
//
//   script-data = 0x02 name-length:16 name 0x08 ecma-array-body
//
// It sits with the AMF values it is made of, above the FLV classes. Script
// tags are written by the FLV writer directly, so this class only reads.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/types.h"

class CAmfECMAArray;
class CFlashStream;

class CKVFlvData
{
public:
    // For writing: keeps the name and points at the caller's array.
    CKVFlvData(const std::string& strName, CAmfECMAArray& array);
    // For reading a body: with bDuplicate the object owns a duplicate of the
    // package; otherwise it reads (and consumes) the caller's package.
    CKVFlvData(CDataPackage& data, BOOL bDuplicate);
    ~CKVFlvData();

    CKVFlvData(const CKVFlvData&) = delete;
    CKVFlvData& operator=(const CKVFlvData&) = delete;

    // Reads the name and the array; 10015 without a package or when no ECMA
    // array follows the name.
    int Decode();
    // Not supported: 10004 and 0.
    int Encode(CFlashStream& stream);
    DWORD GetEncodeLen();

    const std::string& GetName() const { return m_strName; }
    // Owned by the object after Decode; null before.
    CAmfECMAArray* GetArray() const { return m_pArray; }

private:
    CDataPackage* m_scriptData;
    BOOL m_bOwnData;
    std::string m_strName;
    CAmfECMAArray* m_pArray;
    BOOL m_bOwnArray;
};
