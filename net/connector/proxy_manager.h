// Hands proxied connectors the proxy records for a destination, asking its
// getters in slot order, and tells waiting connectors when a getter that
// answered "pending" has records. Shared by every network thread.
#pragma once

#include <string>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "base/smart_pointer.h"
#include "net/connector/get_proxy_info.h"
#include "net/observer.h"

class CProxyManager : public IObserver
{
public:
    static constexpr unsigned int kGetterSlots = 3;

    static CProxyManager* Instance();

    // Puts `getter` (null empties the slot) into a slot and starts it with
    // `name`; a getter that fails to start leaves the slot empty. 10008 for
    // a slot out of range, else the start result.
    int SetGetter(unsigned int slot, IGetProxyInfo* getter, const std::string& name);

    // The next record for a destination, from the first getter that still
    // has one; NEXT_NONE once every getter is done.
    IGetProxyInfo::NextReturn GetProxyInfo(const std::string& inHost, WORD inPort, CHttpProxyInfo*& out);
    // After a failed proxied connect: 0 when every getter is done and has
    // been rewound, 10012 when one still has a record.
    int ClearCacheProxy(const std::string& host, WORD port);

    // One "HttpProxyManager" notification per registration.
    int AddObserver(IObserver* inObserver);
    int RemoveObserver(IObserver* inObserver);
    // A getter announces that records became available.
    void OnObserve(const char* inTopic, void* inData) override;

    ~CProxyManager() override = default;
    CProxyManager(const CProxyManager&) = delete;
    CProxyManager& operator=(const CProxyManager&) = delete;

private:
    friend class CSingletonT<CProxyManager>;
    CProxyManager() = default;

    struct Slot {
        CSmartPointer<IGetProxyInfo> getter;
        bool done = true;
    };

    CRecursiveMutexWrapper m_mutex;
    Slot m_getters[kGetterSlots];
    std::vector<IObserver*> m_observers;
};
