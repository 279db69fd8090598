/*
 * Writes and reads two kinds of record through a CDataInfoStream over the caller's package, the
 * page record being the plain one followed by its own fields. Each DecodeFrom reads in the order
 * its EncodeTo writes, so the two have to change together, and GetLength with them.
 */
#include "playback/reader/data_info.h"

namespace {

// Fixed bytes of the forms around their strings.
constexpr DWORD kRecordFixedLength = 8;
// Comes on top of the plain record's 8, so a page with empty strings counts 23.
constexpr DWORD kPageFixedLength = 15;

template <class Record>
int EncodeWhole(const Record& record, CDataPackage& package)
{
    CDataInfoStream stream(package);
    record.EncodeTo(stream);
    return stream.IsGood() ? RV_OK : RV_ERROR_NOT_AVAILABLE;
}

template <class Record>
int DecodeWhole(Record& record, CDataPackage& package)
{
    CDataInfoStream stream(package);
    // The stream is checked only after the whole record, so on an error some fields may already be
    // overwritten.
    record.DecodeFrom(stream);
    return stream.IsGood() ? RV_OK : RV_ERROR_NOT_AVAILABLE;
}

}  // namespace

int CDataInfo::Encode(CDataPackage& package) const
{
    return EncodeWhole(*this, package);
}

int CDataInfo::Decode(CDataPackage& package)
{
    return DecodeWhole(*this, package);
}

DWORD CDataInfo::GetLength() const
{
    return static_cast<DWORD>(m_strInfo.size()) + kRecordFixedLength;
}

void CDataInfo::EncodeTo(CDataInfoStream& stream) const
{
    // Only the low 16 bits of the type are written: 0x12345 reads back as 0x2345.
    stream << static_cast<WORD>(m_dwType) << m_dwID << m_strInfo;
}

void CDataInfo::DecodeFrom(CDataInfoStream& stream)
{
    WORD type = 0;
    stream >> type >> m_dwID >> m_strInfo;
    m_dwType = type;
}

int CPageDataInfo::Encode(CDataPackage& package) const
{
    return EncodeWhole(*this, package);
}

int CPageDataInfo::Decode(CDataPackage& package)
{
    return DecodeWhole(*this, package);
}

DWORD CPageDataInfo::GetLength() const
{
    return CDataInfo::GetLength() + static_cast<DWORD>(m_strThumb.size() + m_strPageXml.size()) + kPageFixedLength;
}

void CPageDataInfo::EncodeTo(CDataInfoStream& stream) const
{
    CDataInfo::EncodeTo(stream);
    stream << m_dwHeight << m_dwWidth << m_strThumb << m_strPageXml << static_cast<BYTE>(m_bSpeedUp ? 1 : 0)
           << m_wStep;
}

void CPageDataInfo::DecodeFrom(CDataInfoStream& stream)
{
    CDataInfo::DecodeFrom(stream);
    BYTE speedUp = 0;
    stream >> m_dwHeight >> m_dwWidth >> m_strThumb >> m_strPageXml >> speedUp >> m_wStep;
    // Any nonzero byte counts as set.
    m_bSpeedUp = speedUp != 0 ? 1 : 0;
}
