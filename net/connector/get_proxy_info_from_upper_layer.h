// The proxy getter of the manager's first slot: the HTTP and HTTPS proxy
// texts ("host" or "host:port") the host application gives, turned into
// records by the proxy manager. It keeps handing out the first text that
// makes a record until it is reset, and a reset forgets both texts. A
// process-wide singleton; the application's setters may run on any thread.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "net/connector/get_proxy_info.h"
#include "net/connector/http_proxy_info.h"

class IObserver;

class CGetProxyInfoFromUpperLayer : public IGetProxyInfo
{
public:
    static CGetProxyInfoFromUpperLayer* Instance();

    // Lives as long as its singleton holder: counting does nothing.
    uint32_t AddReference() override { return 1; }
    uint32_t ReleaseReference() override { return 1; }

    int StartUp(const std::string& /*name*/) override { return 0; }
    BOOL Reset(const std::string& host, WORD port) override;
    // The destination is not looked at: the application names one proxy for all.
    NextReturn GetNextProxyInfo(const std::string& host, WORD port, CHttpProxyInfo*& out) override;

    void SetServerHttp(const std::string& text);
    void SetServerHttps(const std::string& text);
    // Kept for the application; this getter never answers later.
    void RegisterNotifaction(IObserver* observer);

    CGetProxyInfoFromUpperLayer(const CGetProxyInfoFromUpperLayer&) = delete;
    CGetProxyInfoFromUpperLayer& operator=(const CGetProxyInfoFromUpperLayer&) = delete;

private:
    friend class CSingletonT<CGetProxyInfoFromUpperLayer>;
    CGetProxyInfoFromUpperLayer() = default;
    ~CGetProxyInfoFromUpperLayer() override = default;

    static constexpr int kTextCount = 2;
    static constexpr CHttpProxyInfo::PROXY_TYPE kProxyTypes[kTextCount] = {CHttpProxyInfo::HTTP_PROXY,
                                                                          CHttpProxyInfo::HTTPS_PROXY};

    void SetText(int index, const std::string& text);

    // Guards the texts, the index and the observer; never held while the
    // proxy manager is called, which takes its own lock first.
    CMutexWrapper m_mutex;
    std::string m_proxyTexts[kTextCount];
    int m_nextIndex = 0;
    IObserver* m_notifyObserver = nullptr;
};
