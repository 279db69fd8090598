/*
 * Manages what a timed unit owns, its payload chain and its event record, and moves units to and
 * from bytes. Both assignments go through ReplaceFields, which releases the old contents before
 * anything new is stored, and both constructors from another unit reuse them. Records are copied
 * by type code, since a decoded record is a plain base object whatever its code says.
 */
#include "playback/reader/flv_data.h"

#include <utility>

namespace {

// Time stamp 4, tag type 2 and stream id 2 bytes: 8.
constexpr DWORD kUnitFixedLength = 8;
constexpr WORD kMainStream = 1;

template <class Kind>
CDataInfo* CopyAs(const CDataInfo& source)
{
    // The code alone does not prove the object's class. A decoded record coded DATA_PAGE is only a
    // CDataInfo, so the cast gives null and just the base fields are copied into a new page
    // record.
    if (const Kind* same = dynamic_cast<const Kind*>(&source)) {
        return new Kind(*same);
    }
    Kind* copy = new Kind;
    static_cast<CDataInfo&>(*copy) = source;
    return copy;
}

}  // namespace

CFlvData::CFlvData(DWORD dwTimeStamp, TagType tagType, WORD wStreamID, CDataPackage& package, BYTE bDuplicate)
    : m_dwTimeStamp(dwTimeStamp),
      m_TagType(tagType),
      m_wStreamID(wStreamID),
      m_pPackage(bDuplicate ? package.DuplicatePackage() : &package)
{
}

CFlvData::CFlvData(const CDataInfo* pDataInfo, DWORD dwTimeStamp)
    : m_dwTimeStamp(dwTimeStamp), m_TagType(TAG_TYPE_DATA), m_wStreamID(kMainStream), m_pDataInfo(CopyDataInfo(pDataInfo))
{
}

// Assignment may be used here because the member initialisers have already set both pointers to
// null, so its Release finds nothing to free.
CFlvData::CFlvData(const CFlvData& other)
{
    *this = other;
}

CFlvData& CFlvData::operator=(const CFlvData& other)
{
    // Without this test, ReplaceFields would free the very payload and record about to be copied.
    if (this == &other) {
        return *this;
    }
    ReplaceFields(other);
    m_pPackage = other.m_pPackage ? other.m_pPackage->DuplicatePackage() : nullptr;
    m_pDataInfo = CopyDataInfo(other.m_pDataInfo);
    return *this;
}

CFlvData::CFlvData(CFlvData&& other) noexcept
{
    *this = std::move(other);
}

CFlvData& CFlvData::operator=(CFlvData&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    ReplaceFields(other);
    // Emptying the source leaves one owner; otherwise both destructors would release the same
    // chain.
    m_pPackage = std::exchange(other.m_pPackage, nullptr);
    m_pDataInfo = std::exchange(other.m_pDataInfo, nullptr);
    return *this;
}

CFlvData::~CFlvData()
{
    Release();
}

void CFlvData::ReplaceFields(const CFlvData& other)
{
    Release();
    m_dwTimeStamp = other.m_dwTimeStamp;
    m_TagType = other.m_TagType;
    m_wStreamID = other.m_wStreamID;
}

void CFlvData::Release()
{
    if (m_pPackage) {
        m_pPackage->DestroyPackage();
        m_pPackage = nullptr;
    }
    delete m_pDataInfo;
    // Nulled because Release runs again, at the latest in the destructor.
    m_pDataInfo = nullptr;
}

CDataInfo* CFlvData::CopyDataInfo(const CDataInfo* pSource)
{
    if (!pSource) {
        return nullptr;
    }
    switch (pSource->m_dwType) {
    case DATA_DOCUMENT:
        return CopyAs<CDocumentDataInfo>(*pSource);
    case DATA_PAGE:
        return CopyAs<CPageDataInfo>(*pSource);
    case DATA_AS_START:
    case DATA_VIDEO_PARAM:
        return CopyAs<CASStartData>(*pSource);
    case DATA_PHOTO:
        return CopyAs<CPhotoData>(*pSource);
    case DATA_CACHE:
        return CopyAs<CCacheData>(*pSource);
    default:
        return new CDataInfo(*pSource);
    }
}

int CFlvData::Encode(CDataPackage& package) const
{
    CDataInfoStream stream(package);
    stream << m_dwTimeStamp << static_cast<WORD>(m_TagType) << m_wStreamID;
    if (CarriesRecord()) {
        m_pDataInfo->CDataInfo::EncodeTo(stream);
    }
    if (!stream.IsGood()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    if (m_pPackage) {
        // Append links the chain it is given into the package, so a duplicate goes in and this
        // const unit keeps its own.
        CDataPackage* payload = m_pPackage->DuplicatePackage();
        if (!payload) {
            return RV_ERROR_NOT_AVAILABLE;
        }
        package.Append(payload);
    }
    return RV_OK;
}

int CFlvData::Decode(CDataPackage& package)
{
    Release();
    CDataInfoStream stream(package);
    WORD tagType = 0;
    stream >> m_dwTimeStamp >> tagType >> m_wStreamID;
    m_TagType = static_cast<TagType>(tagType);
    if (!stream.IsGood()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    if (m_TagType == TAG_TYPE_DATA) {
        // Set as a member before decoding, so a record that fails halfway is still freed by the
        // next Release.
        m_pDataInfo = new CDataInfo;
        m_pDataInfo->DecodeFrom(stream);
        return stream.IsGood() ? RV_OK : RV_ERROR_NOT_AVAILABLE;
    }
    if (package.GetPackageLength() > 0) {
        m_pPackage = package.DuplicatePackage();
    }
    return RV_OK;
}

DWORD CFlvData::GetLength() const
{
    return kUnitFixedLength + (CarriesRecord() ? m_pDataInfo->CDataInfo::GetLength() : 0);
}
