// The process-wide source of proxy records and the broker of proxy and
// server credentials. A record comes from the application proxy when one is
// set, else from the getters in slot order (slot 0: the host application's
// texts), else from the cache of records made so far, at its cursor. One
// record per proxy type, host and port, so credentials learnt for a proxy
// serve every connection through it. Callable from any thread; the
// credentials request may block the caller while the application answers.
#pragma once

#include <string>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "base/smart_pointer.h"
#include "net/connector/get_auth_info.h"
#include "net/connector/get_proxy_info.h"
#include "net/connector/http_proxy_info.h"
#include "net/observer.h"

class CProxyManager : public IObserver
{
public:
    static constexpr unsigned int kGetterSlots = 3;

    static CProxyManager* Instance();

    // The one answer of every later request: an HTTP proxy with its
    // credentials. 10001 for an empty host or port 0, 10005 without memory.
    int SetApplicationProxy(const std::string& strProxyIP, WORD nPort, const std::string& strUsrName,
                            const std::string& password);
    BOOL HaveProxy();
    // At least one getter slot is filled.
    BOOL IsBrowerProxySet();

    // Puts `getter` (null empties the slot) into a slot and starts it with
    // `name`; a getter that fails to start leaves the slot empty. 10008 for
    // a slot out of range, else the start result.
    int SetGetter(unsigned int slot, IGetProxyInfo* getter, const std::string& name);

    // The next record for a destination, with one reference for the caller.
    IGetProxyInfo::NextReturn GetProxyInfo(const std::string& inHost, WORD inPort, CHttpProxyInfo*& out);
    // After a failed proxied connect: 10012 when a source still has a
    // record, else 0 once every getter has been rewound.
    int ClearCacheProxy(const std::string& host, WORD port);
    // The cached record for "host[:port]" of that type, made when new; out
    // gets one reference for the caller. An empty text gives TRUE and null;
    // FALSE for a text that names no host.
    BOOL CreateProxyInfo(const std::string& text, CHttpProxyInfo::PROXY_TYPE type, CHttpProxyInfo*& out);

    // One "HttpProxyManager" notification per registration.
    int AddObserver(IObserver* inObserver);
    int RemoveObserver(IObserver* inObserver);
    // A getter announces that records became available.
    void OnObserve(const char* inTopic, void* inData) override;

    // Asks the credentials getter for the user name and password that answer
    // a Basic or Digest challenge of inProxyInfo's host; on GETTER_GIVEN they
    // are stored on the record.
    IGetAuthInfo::GETTER_RESULT GetAuthInfoFromDialog(const std::string& challenge, CHttpProxyInfo* inProxyInfo,
                                                      IObserver* observer);
    // The challenge's text before its first blank.
    static std::string GetSchemeFromChallenge(const std::string& challenge);
    // Null before the first credentials request.
    IGetAuthInfo* GetHttpAuthInfoGetter();
    // Tests put a getter of their own in place of the application's.
    void SetHttpAuthInfoGetter(IGetAuthInfo* getter);

    ~CProxyManager() override;
    CProxyManager(const CProxyManager&) = delete;
    CProxyManager& operator=(const CProxyManager&) = delete;

private:
    friend class CSingletonT<CProxyManager>;
    CProxyManager();

    struct Slot
    {
        CSmartPointer<IGetProxyInfo> getter;
        bool done = true;
    };

    void InitGetterArray();
    int StartGetter_l(unsigned int slot, IGetProxyInfo* getter, const std::string& name);
    // "host:port\nrealm": the key the getter answers by.
    static std::string AuthRequestText(const std::string& challenge, const CHttpProxyInfo& proxy);

    // Recursive: getters call back into CreateProxyInfo, and ClearCacheProxy
    // into GetProxyInfo, on the same thread.
    CRecursiveMutexWrapper m_mutex;
    Slot m_getters[kGetterSlots];
    // Element 0 is the null entry; the cursor's end is the size.
    std::vector<CSmartPointer<CHttpProxyInfo>> m_cacheProxies;
    size_t m_cacheCursor = 0;
    std::vector<IObserver*> m_observers;
    // The slot-0 getter put in by InitGetterArray; a singleton of its own.
    IGetProxyInfo* m_hostGetter = nullptr;
    IGetAuthInfo* m_authGetter = nullptr;
    CSmartPointer<CHttpProxyInfo> m_pApplicationSetting;
};
