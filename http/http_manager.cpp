#include "http/http_manager.h"

#include <new>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"

CHttpManager CHttpManager::s_httpManagerSingleton;

int CHttpManager::Url(CHttpUrl*& outUrl, const std::string& inURL)
{
    RV_ASSERT(!outUrl);
    CSmartPointer<CHttpUrl> url(new (std::nothrow) CHttpUrl());
    if (url.Get() == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    if (!url->Initialize(inURL)) {
        return RV_ERROR_FAILURE;
    }
    outUrl = url.Get();
    outUrl->AddReference();
    return RV_OK;
}
