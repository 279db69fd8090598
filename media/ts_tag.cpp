/*
 * Builds and releases tags that own duplicated packages, pushing one entry to m_unitSizes for each
 * duplicate obtained.
 */
#include "media/ts_tag.h"

CTsTag::CTsTag() : m_type(static_cast<TsTagType>(0)), m_timeStamp(kNoTimeStamp), m_duration(0), m_data(nullptr) {}

CTsTag::CTsTag(TsTagType type, LONGLONG timeStamp, LONGLONG duration, CDataPackage& data)
    : m_type(type), m_timeStamp(timeStamp), m_duration(duration), m_data(data.DuplicatePackage())
{
    if (m_data) {
        m_unitSizes.push_back(m_data->GetPackageLength());
    }
}

CTsTag::~CTsTag()
{
    if (m_data) {
        m_data->DestroyPackage();
    }
}

void CTsTag::AppendData(CDataPackage& data)
{
    CDataPackage* more = data.DuplicatePackage();
    if (!more) {
        return;
    }
    m_unitSizes.push_back(more->GetPackageLength());
    if (m_data) {
        m_data->Append(more);
    } else {
        // A tag without data takes the duplicate as its first package; a null duplicate has
        // already returned, leaving the tag unchanged.
        m_data = more;
    }
}
