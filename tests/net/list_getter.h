// A proxy getter for tests: hands out its records one per call, answering
// "pending" first when asked to, then has nothing until it is reset.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "net/connector/get_proxy_info.h"
#include "net/connector/http_proxy_info.h"
#include "net/connector/proxy_manager.h"

class ListGetter : public IGetProxyInfo, public CReferenceControlT<CMutexWrapper>
{
public:
    // Puts record `index` into out, with one reference for the caller.
    using Maker = std::function<void(size_t index, CHttpProxyInfo*& out)>;

    ListGetter(size_t count, Maker make, bool pending = false)
        : m_count(count), m_make(std::move(make)), m_pending(pending)
    {
    }
    // Records made beforehand.
    explicit ListGetter(std::vector<CSmartPointer<CHttpProxyInfo>> records, bool pending = false)
        : ListGetter(
              records.size(),
              [records](size_t index, CHttpProxyInfo*& out) {
                  out = records[index].Get();
                  out->AddReference();
              },
              pending)
    {
    }
    // HTTP proxies from "host:port" texts, made by the proxy manager as the
    // host application's getter has them made.
    static ListGetter* FromTexts(std::vector<std::string> texts, bool pending = false)
    {
        return new ListGetter(
            texts.size(),
            [texts](size_t index, CHttpProxyInfo*& out) {
                CProxyManager::Instance()->CreateProxyInfo(texts[index], CHttpProxyInfo::HTTP_PROXY, out);
            },
            pending);
    }

    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }
    int StartUp(const std::string& /*name*/) override { return 0; }
    BOOL Reset(const std::string& /*host*/, WORD /*port*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next = 0;
        return TRUE;
    }
    NextReturn GetNextProxyInfo(const std::string& /*host*/, WORD /*port*/, CHttpProxyInfo*& out) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pending) {
            m_pending = false;
            return NEXT_PENDING;
        }
        if (m_next >= m_count) {
            return NEXT_NONE;
        }
        m_make(m_next++, out);
        return NEXT_OK;
    }

private:
    std::mutex m_mutex;
    const size_t m_count;
    const Maker m_make;
    bool m_pending;
    size_t m_next = 0;
};
