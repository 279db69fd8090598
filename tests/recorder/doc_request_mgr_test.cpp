// The document fetcher alone against the service double's page server.
#include "recorder/doc_request_mgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/util_api.h"
#include "tests/recorder/relay_sink.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

class DocRequestMgrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteWholeFile(pages / "7.xml",
                       "<document type=\"3\" filehandle=\"8\"><name>deck</name><pageinfo><page pageno=\"3\"/>"
                       "<page pageno=\"4\"/><page pageno=\"5\"/></pageinfo></document>");
        WriteWholeFile(pages / "7_3.swf", "page three");
        WriteWholeFile(pages / "7_4.swf", "");
        WriteWholeFile(pages / "7_5.swf", "page five");
        ASSERT_TRUE(service.Running());
    }

    // The page requests seen until count of them came.
    std::vector<std::string> PageRequests(size_t count)
    {
        std::vector<std::string> seen;
        PumpMainUntil([&] {
            for (ServiceDouble::Event event; !(event = service.Next(0)).event.empty();) {
                if (event.kind == "page")
                    seen.push_back(event.text.substr(event.text.rfind('/') + 1));
            }
            return seen.size() >= count;
        }, std::chrono::milliseconds(kPeerStartTimeoutMs));
        return seen;
    }

    LogCapture log;
    TempFolder pages;
    TempFolder save;
    ServiceDouble service{"127.0.0.1", R"({"relay": {"pages": ")" + pages.Path() + R"("}})"};
    DeferredDeleteFlush flush;
    std::string base = "http://127.0.0.1:" + std::to_string(service.HttpPort()) + "/pddata/";
};

}  // namespace

TEST_F(DocRequestMgrTest, EmptyPageIsRetriedAFewTimesThenLeftUntilAskedFor)
{
    CDocRequestMgr fetcher(7, 1, base, save.Path() + "/", nullptr);
    const int rounds = CDocRequestMgr::kMaxPageFailures;
    std::vector<std::string> expected{"7.xml", "7_3.swf", "7_4.swf", "7_5.swf"};
    expected.insert(expected.end(), rounds - 1, "7_4.swf");
    EXPECT_EQ(expected, PageRequests(expected.size()));
    ASSERT_TRUE(PumpMainUntil([&] { return log.Count("left until asked for,block=4") == 1; },
                              std::chrono::milliseconds(kPeerStartTimeoutMs)));
    // Filed under the fetcher's own handle, whatever the description says.
    EXPECT_EQ("page five", ReadWholeFile(save / "7_5.swf"));
    EXPECT_FALSE(CUtilAPI::IsFileExist(save / "7_4.swf"));
    EXPECT_EQ(std::string("\x03\0\0\0\x05\0\0\0", 8), ReadWholeFile(save / "7"));

    CDataPackage* page = nullptr;
    EXPECT_EQ(0, fetcher.GetBlockata(3, page));
    ASSERT_NE(nullptr, page);
    EXPECT_EQ("page three", page->FlattenPackage());
    page->DestroyPackage();
    EXPECT_EQ(10008, fetcher.GetBlockata(6, page));
    EXPECT_EQ(nullptr, page);

    // Asked for, the page given up on is fetched once more.
    EXPECT_EQ(0, fetcher.GetBlockata(4, page));
    EXPECT_EQ(nullptr, page);
    EXPECT_EQ(std::vector<std::string>{"7_4.swf"}, PageRequests(1));
}
