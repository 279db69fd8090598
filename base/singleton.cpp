/*
 * Links every CCleanBase into one list as it is built, newest at the head, and cleans them from
 * the head on.
 */
#include "base/singleton.h"

namespace {

CCleanBase* s_header = nullptr;

}  // namespace

CRecursiveMutexWrapper& CCleanBase::Mutex()
{
    // Never destroyed: singletons may be cleaned during static destruction.
    static CRecursiveMutexWrapper* s_mutex = new CRecursiveMutexWrapper();
    return *s_mutex;
}

CCleanBase::CCleanBase()
{
    CLockObjT<CRecursiveMutexWrapper> lock(Mutex());
    m_pNext = s_header;
    s_header = this;
}

void CCleanBase::CleanAll()
{
    CLockObjT<CRecursiveMutexWrapper> lock(Mutex());
    while (s_header != nullptr) {
        // Read before Clean, which may delete the object and the link with it.
        CCleanBase* next = s_header->m_pNext;
        s_header->Clean();
        s_header = next;
    }
}
