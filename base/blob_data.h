// A reference-counted byte block: the storage under data packages. The object
// and its bytes share one allocation, freed when the last reference goes, on
// whichever thread releases it. Made only by CreateBlobData; the bytes are not
// guarded, so sharers only read them once the block is shared.
#pragma once

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/types.h"

class CBlobData : public CReferenceControlT<CMutexWrapper>
{
public:
    // Stores in aDb a new block of aSize bytes holding one reference for the
    // caller; copies aSize bytes from aData when it is given (otherwise the
    // bytes are uninitialised). 10008 for a size of 0, 10007 when out of
    // memory; aDb keeps its value on failure.
    static int CreateBlobData(CBlobData*& aDb, DWORD aSize, LPCSTR aData);

    char* GetData() const { return m_pData; }
    DWORD GetSize() const { return m_dwSize; }

    CBlobData(const CBlobData&) = delete;
    CBlobData& operator=(const CBlobData&) = delete;

protected:
    // Ends the object in place and frees the allocation it shares with its bytes.
    void OnReferenceDestory() override;

private:
    CBlobData(DWORD size, char* data);
    ~CBlobData() override = default;

    DWORD m_dwSize;
    char* m_pData;
};
