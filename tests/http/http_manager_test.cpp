#include "http/http_manager.h"

#include <gtest/gtest.h>

#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"

namespace {

TEST(HttpManager, UrlHandsOutAParsedUrlWithTheCallersReference)
{
    CSmartPointer<CHttpUrl> url;
    ASSERT_EQ(RV_OK, CHttpManager::Instance()->Url(url.ParaOut(), "http://proxy.test:3128/x"));
    ASSERT_NE(nullptr, url.Get());
    EXPECT_EQ(1u, url->GetReference());
    EXPECT_EQ("proxy.test:3128", url->GetNameAndPort(FALSE));
    EXPECT_EQ(CHttpManager::Instance(), CHttpManager::Instance());
}

TEST(HttpManager, UrlRefusesWhatTheUrlRejects)
{
    CHttpUrl* url = nullptr;
    EXPECT_EQ(RV_ERROR_FAILURE, CHttpManager::Instance()->Url(url, "ftp://host/p"));
    EXPECT_EQ(nullptr, url);
}

}  // namespace
