/*
 * Keeps the proxy texts set by the application and turns them into proxy records on request. A
 * text's slot also selects its type in kProxyTypes, and m_nextIndex is the slot the walk has
 * reached. m_mutex guards texts, index and observer, so they can be set while another thread is
 * asking.
 */
#include "net/connector/get_proxy_info_from_upper_layer.h"

#include "net/connector/proxy_manager.h"

CGetProxyInfoFromUpperLayer* CGetProxyInfoFromUpperLayer::Instance()
{
    return CSingletonT<CGetProxyInfoFromUpperLayer>::Instance();
}

BOOL CGetProxyInfoFromUpperLayer::Reset(const std::string& /*host*/, WORD /*port*/)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    for (std::string& text : m_proxyTexts) {
        text.clear();
    }
    m_nextIndex = 0;
    return TRUE;
}

IGetProxyInfo::NextReturn CGetProxyInfoFromUpperLayer::GetNextProxyInfo(const std::string& /*host*/, WORD /*port*/,
                                                                        CHttpProxyInfo*& out)
{
    for (;;) {
        int index = 0;
        std::string text;
        {
            // Index and text are copied together, and the lock is released before the proxy
            // manager is called.
            CLockObjT<CMutexWrapper> lock(m_mutex);
            if (m_nextIndex >= kTextCount) {
                return NEXT_NONE;
            }
            index = m_nextIndex;
            text = m_proxyTexts[index];
        }
        // An empty slot, or a text that yields no record, sends the walk on to the next slot.
        if (!text.empty() && CProxyManager::Instance()->CreateProxyInfo(text, kProxyTypes[index], out)) {
            return NEXT_OK;
        }
        CLockObjT<CMutexWrapper> lock(m_mutex);
        // A reset meanwhile starts the walk again.
        if (m_nextIndex == index) {
            ++m_nextIndex;
        }
    }
}

void CGetProxyInfoFromUpperLayer::SetServerHttp(const std::string& text)
{
    SetText(0, text);
}

void CGetProxyInfoFromUpperLayer::SetServerHttps(const std::string& text)
{
    SetText(1, text);
}

// The index must be below kTextCount; it is not checked here, and the two setters pass 0 and 1.
void CGetProxyInfoFromUpperLayer::SetText(int index, const std::string& text)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    m_proxyTexts[index] = text;
}

void CGetProxyInfoFromUpperLayer::RegisterNotifaction(IObserver* observer)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    m_notifyObserver = observer;
}
