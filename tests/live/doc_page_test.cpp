/*
 * Drives CDocPage against a local HTTP double and checks how a page moves between fetching, in its
 * file, loaded and failed. Each test starts the service with a JSON map from request path to
 * replies, makes pages whose URLs point at it, calls Fetch and pumps the main thread until the
 * state it expects is reached. Files land in a temporary folder, so the tests can compare the
 * state a page reports with what is on disk.
 */
#include "live/rtmp/doc_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// Pages served by the service double into a cache folder of the test's own.
class DocPageTest : public ::testing::Test
{
protected:
    void StartService(const std::string& pages)
    {
        m_service = std::make_unique<ServiceDouble>(OwnLoopbackAddress(), R"({"pages": )" + pages + "}");
        ASSERT_TRUE(m_service->Running());
    }
    std::unique_ptr<CDocPage> MakePage(const std::string& name)
    {
        return std::make_unique<CDocPage>(m_service->AlbAddress() + "pddata/" + name, name, m_folder.Path() + "/");
    }
    bool PumpUntil(const std::function<bool()>& done) { return PumpMainUntil(done, kWait); }
    void TearDown() override
    {
        // The service goes first so that its connections close. The condition never holds, so the
        // pump lasts its full 200 ms and pending main-thread work runs before the deferred
        // deletions are flushed.
        m_service.reset();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
        FlushDeferredDeletes();
        FlushMainThreadDeletes();
    }

    TempFolder m_folder;
    std::unique_ptr<ServiceDouble> m_service;
};

}  // namespace

TEST_F(DocPageTest, AFetchDownloadsASecondLaterIntoTheFileAndHoldsTheBytesUntilReleased)
{
    StartService(R"({"pddata/12_3.swf": [{"body": "PAGE-ONE"}, {"body": "PAGE-TWO"}]})");
    auto page = MakePage("12_3.swf");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(page->Fetch(FALSE), RV_OK);
    EXPECT_TRUE(page->IsFetching());
    const ServiceDouble::Event request = m_service->Await("page");
    EXPECT_EQ(request.text, "pddata/12_3.swf");
    // 900 ms leaves a margin of 100 ms below the one-second delay.
    EXPECT_GE(request.when - asked, std::chrono::milliseconds(900));
    ASSERT_TRUE(PumpUntil([&] { return page->IsInFile(); }));
    EXPECT_EQ(page->GetFullName(), m_folder / "12_3.swf");
    EXPECT_EQ(ReadWholeFile(page->GetFullName()), "PAGE-ONE");
    EXPECT_EQ(page->GetStatus(), CDocPage::kInFile);
    // The downloaded bytes are still in memory although the status is already kInFile; the
    // WriteData below is what drops them.
    EXPECT_EQ(page->GetData(), "PAGE-ONE");

    // Already in its file: nothing is fetched again.
    EXPECT_EQ(page->Fetch(FALSE), RV_OK);
    EXPECT_EQ(page->ReadData(), RV_OK);
    EXPECT_EQ(page->GetStatus(), CDocPage::kLoaded);
    EXPECT_EQ(page->WriteData(), RV_OK);
    EXPECT_EQ(page->GetStatus(), CDocPage::kInFile);
    EXPECT_EQ(page->GetData(), "");
    EXPECT_EQ(page->ReadData(), RV_OK);
    EXPECT_EQ(page->GetData(), "PAGE-ONE");

    // TRUE fetches again even though the page is in its file. The old file is gone as soon as
    // Fetch returns, so PAGE-ONE can't be mistaken for the second reply.
    ASSERT_EQ(page->Fetch(TRUE), RV_OK);
    EXPECT_FALSE(std::filesystem::exists(page->GetFullName()));
    EXPECT_EQ(m_service->Await("page").text, "pddata/12_3.swf");
    ASSERT_TRUE(PumpUntil([&] { return page->IsInFile(); }));
    EXPECT_EQ(ReadWholeFile(page->GetFullName()), "PAGE-TWO");
}

TEST_F(DocPageTest, APageFailsAfterThreeRetriesOfItsOwn)
{
    StartService(R"({"pddata/1_1.png": [{"status": 404}], "pddata/1_2.png": [{"status": 500}, {"body": "ok"}]})");
    auto failing = MakePage("1_1.png");
    auto recovering = MakePage("1_2.png");
    ASSERT_EQ(failing->Fetch(FALSE), RV_OK);
    ASSERT_EQ(recovering->Fetch(FALSE), RV_OK);
    ASSERT_TRUE(PumpUntil([&] { return failing->IsFailed(); }));
    ASSERT_TRUE(PumpUntil([&] { return recovering->IsInFile(); }));
    int requests = 0;
    // Drains the recorded events until an empty one. Only the failing page counts: its first
    // request plus three retries makes 4, and the other page's requests use up none of them.
    for (ServiceDouble::Event event = m_service->Next(0); !event.event.empty(); event = m_service->Next(0))
        requests += event.text == "pddata/1_1.png";
    EXPECT_EQ(requests, 4);
    EXPECT_FALSE(std::filesystem::exists(failing->GetFullName()));
    EXPECT_EQ(failing->ReadData(), 10001);
    EXPECT_EQ(failing->WriteData(), 10001);
}

TEST_F(DocPageTest, AFileThatDoesNotReadBackOrAnUnsafeNameFailsThePage)
{
    StartService(R"({"pddata/2_1.png": [{"body": ""}], "pddata/x": [{"body": "escaped"}]})");
    auto empty = MakePage("2_1.png");
    ASSERT_EQ(empty->Fetch(FALSE), RV_OK);
    // An empty body still counts as downloaded; only ReadData finds nothing to load, and then it
    // fails the page and removes the file.
    ASSERT_TRUE(PumpUntil([&] { return empty->IsInFile(); }));
    EXPECT_EQ(empty->ReadData(), 10001);
    EXPECT_TRUE(empty->IsFailed());
    EXPECT_FALSE(std::filesystem::exists(empty->GetFullName()));

    std::filesystem::create_directories(m_folder / "cache");
    // Joined to the cache folder, ../x would name x one level up, which is the path checked below.
    CDocPage climbing(m_service->AlbAddress() + "pddata/x", "../x", m_folder / "cache/");
    ASSERT_EQ(climbing.Fetch(FALSE), RV_OK);
    ASSERT_TRUE(PumpUntil([&] { return climbing.IsFailed(); }));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "x"));
}
