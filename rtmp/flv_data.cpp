/*
 * Reads a script-data body into a name and an ECMA array, and releases the package and the array
 * by an ownership flag for each. Decode follows the wire order: the name with its marker, the
 * array's marker, then the array's body.
 */
#include "rtmp/flv_data.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"
#include "rtmp/amf/amf_ecma_array.h"
#include "rtmp/amf/amf_string.h"

CKVFlvData::CKVFlvData(const std::string& strName, CAmfECMAArray& array)
    : m_scriptData(nullptr), m_bOwnData(FALSE), m_strName(strName), m_pArray(&array), m_bOwnArray(FALSE)
{
}

// bDuplicate doubles as the ownership flag. A package that is not duplicated has to stay alive
// until Decode has run.
CKVFlvData::CKVFlvData(CDataPackage& data, BOOL bDuplicate)
    : m_scriptData(bDuplicate ? data.DuplicatePackage() : &data),
      m_bOwnData(bDuplicate),
      m_pArray(nullptr),
      m_bOwnArray(FALSE)
{
}

CKVFlvData::~CKVFlvData()
{
    if (m_scriptData && m_bOwnData) {
        m_scriptData->DestroyPackage();
    }
    if (m_bOwnArray) {
        delete m_pArray;
    }
}

int CKVFlvData::Decode()
{
    if (!m_scriptData) {
        return RV_ERROR_INVALID_STATE;
    }
    CFlashStream stream(*m_scriptData, FALSE);
    CAmfString name(0);
    name.SetIncludeType(1);
    if (RV_SUCCEEDED(name.Decode(stream))) {
        m_strName = name.GetValue();
    }
    UI8 marker = 0;
    if (RV_FAILED(stream.GetUI8(marker)) || marker != AMF_ECMA_ARRAY) {
        return RV_ERROR_INVALID_STATE;
    }
    // Frees the array of an earlier Decode; a pointer taken from GetArray before that is no longer
    // valid.
    if (m_bOwnArray) {
        delete m_pArray;
    }
    m_pArray = new CAmfECMAArray(0);
    m_bOwnArray = TRUE;
    // The array stays set even when its body fails to decode, so a non-null GetArray does not
    // prove success.
    return m_pArray->Decode(stream);
}

int CKVFlvData::Encode(CFlashStream& /*stream*/)
{
    RV_ASSERT_FAILED("FALSE");
    return RV_ERROR_NOT_IMPLEMENTED;
}

DWORD CKVFlvData::GetEncodeLen()
{
    RV_ASSERT_FAILED("FALSE");
    return 0;
}
