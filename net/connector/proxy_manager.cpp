#include "net/connector/proxy_manager.h"

#include <algorithm>
#include <cstring>

#include "base/log_wrapper.h"
#include "net/connector/http_proxy_info.h"

CProxyManager* CProxyManager::Instance()
{
    return CSingletonT<CProxyManager>::Instance();
}

int CProxyManager::SetGetter(unsigned int slot, IGetProxyInfo* getter, const std::string& name)
{
    RV_ASSERT_RETURN(slot < kGetterSlots, RV_ERROR_INVALID_ARG);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    Slot& entry = m_getters[slot];
    entry.getter = getter;
    entry.done = false;
    const int rv = getter != nullptr ? getter->StartUp(name) : RV_ERROR_NULL_POINTER;
    if (RV_FAILED(rv)) {
        if (getter != nullptr) {
            RV_LOG_WARN_THIS("StartUp() failed! i=" << slot << " rv=" << rv);
        }
        entry.getter = nullptr;
        entry.done = true;
    }
    return rv;
}

IGetProxyInfo::NextReturn CProxyManager::GetProxyInfo(const std::string& inHost, WORD inPort, CHttpProxyInfo*& out)
{
    RV_LOG_INFO_THIS("inHost=" << inHost << ", inPort=" << inPort);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    out = nullptr;
    for (Slot& slot : m_getters) {
        if (slot.done || slot.getter == nullptr) {
            continue;
        }
        const IGetProxyInfo::NextReturn answer = slot.getter->GetNextProxyInfo(inHost, inPort, out);
        if (answer != IGetProxyInfo::NEXT_NONE) {
            return answer;
        }
        slot.done = true;
    }
    return IGetProxyInfo::NEXT_NONE;
}

int CProxyManager::ClearCacheProxy(const std::string& host, WORD port)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    for (unsigned int i = 0; i < kGetterSlots; ++i) {
        if (m_getters[i].done) {
            continue;
        }
        CHttpProxyInfo* record = nullptr;
        const IGetProxyInfo::NextReturn answer = GetProxyInfo(host, port, record);
        if (record != nullptr) {
            record->ReleaseReference();
        }
        if (answer != IGetProxyInfo::NEXT_NONE) {
            return RV_ERROR_FOUND;
        }
    }
    for (Slot& slot : m_getters) {
        slot.done = slot.getter == nullptr || !slot.getter->Reset(host, port);
    }
    return RV_OK;
}

int CProxyManager::AddObserver(IObserver* inObserver)
{
    RV_ASSERT_RETURN(inObserver, RV_ERROR_INVALID_ARG);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    if (std::find(m_observers.begin(), m_observers.end(), inObserver) != m_observers.end()) {
        return RV_ERROR_FOUND;
    }
    m_observers.push_back(inObserver);
    return RV_OK;
}

int CProxyManager::RemoveObserver(IObserver* inObserver)
{
    RV_ASSERT_RETURN(inObserver, RV_ERROR_INVALID_ARG);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    const auto found = std::find(m_observers.begin(), m_observers.end(), inObserver);
    if (found == m_observers.end()) {
        return RV_ERROR_NOT_FOUND;
    }
    m_observers.erase(found);
    return RV_OK;
}

void CProxyManager::OnObserve(const char* inTopic, void* /*inData*/)
{
    RV_ASSERT(!strcmp(inTopic, "HttpProxyInfoGetterFile"));
    std::vector<IObserver*> observers;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
        observers = m_observers;
    }
    // Removed first, so each registration is told once; one removed in the
    // meantime is skipped.
    for (IObserver* observer : observers) {
        if (RemoveObserver(observer) == RV_OK) {
            observer->OnObserve("HttpProxyManager", nullptr);
        }
    }
}
