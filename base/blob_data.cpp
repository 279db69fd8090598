/*
 * Builds the object and its bytes in one malloc block, which is why creation uses placement new
 * and the end of the last reference runs the destructor by hand before free.
 */
#include "base/blob_data.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/log_wrapper.h"

CBlobData::CBlobData(DWORD size, char* data) : m_dwSize(size), m_pData(data) {}

int CBlobData::CreateBlobData(CBlobData*& aDb, DWORD aSize, LPCSTR aData)
{
    RV_ASSERT(!aDb);
    RV_ASSERT_RETURN(aSize > 0, RV_ERROR_INVALID_ARG);

    void* block = std::malloc(sizeof(CBlobData) + aSize);
    if (!block) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    // The bytes start right behind the object.
    char* data = static_cast<char*>(block) + sizeof(CBlobData);
    if (aData) {
        std::memcpy(data, aData, aSize);
    }
    aDb = new (block) CBlobData(aSize, data);
    aDb->AddReference();
    return RV_OK;
}

void CBlobData::OnReferenceDestory()
{
    this->~CBlobData();
    std::free(this);
}
