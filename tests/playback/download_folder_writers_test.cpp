// One writer a download folder: a download holds its folder from the call
// until it ends, and a second download of that folder, in another process
// or in this one, is refused at once and writes nothing there, so that no
// two downloads append to one file and whatever says done is whole. The
// service double serves the "sub" recording as a CDN does, and holds the
// first transfer of main.flv after half its bytes until "go" is asked for.
// Within one download, the files of the recording claim their names first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "playback/download/folder_claims.h"
#include "playback/download/record_download_imp.h"
#include "playback/download/remote_playback.h"
#include "playback/entry/entry_functions.h"
#include "tests/playback/downloaded_recording.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The index address of the download the test's first process runs, for
// the copy of the test that stands for a second process.
constexpr char kWritingDownload[] = "STROVIK_TEST_WRITING_DOWNLOAD";

// Whether another holder could take the folder's lock now (let go at once).
bool FolderFree(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

// The folder's lock as another process holds it.
class HeldFolder
{
public:
    explicit HeldFolder(const std::string& folder) : m_fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        EXPECT_TRUE(m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) == 0) << folder;
    }
    ~HeldFolder() { close(m_fd); }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

private:
    int m_fd;
};

class DownloadWritersTest : public ::testing::Test
{
protected:
    // The recording served; the first transfer of main.flv stops after
    // half its bytes until "go" is asked for; every other answer serves.
    // permission: the load balancer's answers, none without.
    void Serve(const std::string& permission = std::string())
    {
        CopyServedRecording(served / "www/rec");
        const size_t half = fs::file_size(served / "www/rec/main.flv") / 2;
        const std::string endpoints =
            permission.empty() ? std::string() : ", \"http\": {\"/albcmd/downloadreport\": [" + permission + "]}";
        service = std::make_unique<ServiceDouble>(
            "127.0.0.1", "{\"files\": " + JsonQuoted(served / "www") +
                             ", \"ranges\": true, \"pages\": {\"rec/main.flv\": [{\"served\": true, \"cut\": " +
                             std::to_string(half) + ", \"linger\": \"/go\"}, {\"served\": true}]}" + endpoints + "}");
        ASSERT_TRUE(service->Running());
    }
    std::string Url() const { return service->AlbAddress() + "rec/record.xml"; }
    // A download of the folder has written part of main.flv and waits for the rest.
    static bool HalfWay(const std::string& folder)
    {
        const fs::path part = folder + "/main.flv";
        std::error_code error;
        return fs::file_size(part, error) > 0 && !error;
    }
    // main.flv as served, or how many bytes were kept for how many.
    void ExpectWholeMainPart(const std::string& folder) const
    {
        const std::string kept = ReadWholeFile(folder + "/main.flv");
        const std::string part = ReadWholeFile(served / "www/rec/main.flv");
        EXPECT_TRUE(kept == part) << kept.size() << " bytes kept for " << part.size();
    }

    TempFolder served;
    std::unique_ptr<ServiceDouble> service;
    DownloadTestEnvironment environment{0.05};
};

// Two downloads of one folder in one process (two players, or a player and
// the downloader): the second fails at once and writes nothing; the first
// is done with every file whole.
TEST_F(DownloadWritersTest, ASecondDownloadOfAFolderInTheProcessIsRefused)
{
    TempFolder saved;
    Serve();
    const std::string index = saved / "index.xml";
    CSmartPointer<CRemotePlayback> first(new CRemotePlayback);
    ASSERT_EQ(first->Init(Url(), index, saved.Path(), FALSE, 1, ""), RV_OK);
    ASSERT_TRUE(PumpMainUntil([&] { return HalfWay(saved.Path()); }));

    CSmartPointer<CRemotePlayback> second(new CRemotePlayback);
    EXPECT_EQ(second->Init(Url(), index, saved.Path(), TRUE, 1, ""), RV_ERROR_NOT_AVAILABLE);
    EXPECT_EQ(second->DownloadPercent(), 255);
    ASSERT_TRUE(service->Release("go"));
    const auto ended = [](CRemotePlayback& download) {
        const BYTE percent = download.DownloadPercent();
        return percent == 100 || percent >= 254;
    };
    ASSERT_TRUE(PumpMainUntil([&] { return ended(*first.Get()) && ended(*second.Get()); }));
    EXPECT_EQ(first->DownloadPercent(), 100);
    EXPECT_NE(second->DownloadPercent(), 100) << "both downloads said done";
    // Gone, the refused one leaves the folder as the other left it.
    second = nullptr;
    first = nullptr;
    ExpectWholeMainPart(saved.Path());
    EXPECT_FALSE(fs::exists(saved / ".downloadinfo.lst"));
}

// Two processes download one recording into one folder (two windows of
// the application, or a download started again while the first runs): the
// second's "Downlod" is refused with 10009 and its sink hears nothing; the
// first is done with every file whole.
TEST_F(DownloadWritersTest, ASecondProcessIsRefusedAFolderADownloadWrites)
{
    SharedTempFolder saved;
    const std::string folder = saved / "dl";
    const char* writing = getenv(kWritingDownload);
    EndingSink first;
    IDownloadService* downloader = nullptr;
    if (!writing) {
        Serve();
        downloader = CreateDownloadService(3, 7, "", "", "");
        ASSERT_NE(downloader, nullptr);
        ASSERT_EQ(downloader->Downlod(Url().c_str(), (folder + "/record.xml").c_str(), "c1", &first), RV_OK);
        ASSERT_TRUE(PumpMainUntil([&] { return HalfWay(folder); }));
    }
    RunInFreshProcess({{kWritingDownload, writing ? std::string(writing) : Url()}}, [&] {
        EndingSink second;
        IDownloadService* other = CreateDownloadService(3, 7, "", "", "");
        ASSERT_NE(other, nullptr);
        const int rv = other->Downlod(getenv(kWritingDownload), (folder + "/record.xml").c_str(), "c1", &second);
        EXPECT_EQ(rv, RV_ERROR_NOT_AVAILABLE);
        if (rv == RV_OK) {
            EXPECT_TRUE(PumpMainUntil([&] { return second.End() != -1; }));
            EXPECT_NE(second.End(), IDownloadSink::DS_FINISHED) << "the second process said done";
        }
        EXPECT_TRUE(rv == RV_OK || second.statuses.empty());
        DestroyDownloadService(other);
    });
    ASSERT_TRUE(service->Release("go"));
    ASSERT_TRUE(PumpMainUntil([&] { return first.End() != -1; }));
    EXPECT_EQ(first.End(), IDownloadSink::DS_FINISHED);
    ExpectWholeMainPart(folder);
    EXPECT_EQ(DestroyDownloadService(downloader), 0);
}

// The folder is held from "Downlod" on, while the service is asked for
// leave and while the files come, and is free once the download is done
// or stopped; a download of a folder another process holds is refused at
// the call, its sink hearing nothing.
TEST_F(DownloadWritersTest, TheFolderIsHeldFromTheCallUntilTheDownloadEnds)
{
    TempFolder saved;
    const std::string folder = saved / "dl";
    const std::string save = folder + "/record.xml";
    Serve("{\"body\": \"12345\", \"hold\": \"/allow\"}");
    IDownloadService* downloader = CreateDownloadService(3, 7, "", service->AlbAddress(), "");
    ASSERT_NE(downloader, nullptr);
    EndingSink sink;
    ASSERT_EQ(downloader->Downlod(Url().c_str(), save.c_str(), "c1", &sink), RV_OK);
    EXPECT_FALSE(FolderFree(folder)) << "while the service is asked";
    ASSERT_TRUE(service->Release("allow"));
    ASSERT_TRUE(PumpMainUntil([&] { return HalfWay(folder); }));
    EXPECT_FALSE(FolderFree(folder)) << "while the files come";
    ASSERT_TRUE(service->Release("go"));
    ASSERT_TRUE(PumpMainUntil([&] { return sink.End() != -1; }));
    EXPECT_EQ(sink.End(), IDownloadSink::DS_FINISHED);
    EXPECT_TRUE(FolderFree(folder)) << "once done";

    // Stopped, the folder is free at once for the next download.
    sink.statuses.clear();
    ASSERT_EQ(downloader->Downlod(Url().c_str(), save.c_str(), "c1", &sink), RV_OK);
    EXPECT_EQ(downloader->Stop(), 0);
    EXPECT_TRUE(FolderFree(folder)) << "once stopped";
    {
        const HeldFolder other(folder);
        EXPECT_EQ(downloader->Downlod(Url().c_str(), save.c_str(), "c1", &sink), RV_ERROR_NOT_AVAILABLE);
    }
    EXPECT_TRUE(sink.statuses.empty());
    EXPECT_EQ(downloader->Downlod(Url().c_str(), save.c_str(), "c1", &sink), RV_OK);
    ASSERT_TRUE(PumpMainUntil([&] { return sink.End() != -1; }));
    EXPECT_EQ(sink.End(), IDownloadSink::DS_FINISHED);
    EXPECT_EQ(DestroyDownloadService(downloader), 0);
}

// The names of one recording, claimed in its order: each is the file's, the
// same file named again, or blocked by a file where it needs a folder, by
// a folder where it is a file, or by a name the download keeps.
TEST(FolderClaimsTest, ANameIsClaimedOnceAndNothingStandsInItsWay)
{
    const std::vector<std::pair<std::string, CFolderClaims::Result>> claims = {
        {"hls/deck/7_2.png.1", CFolderClaims::CLAIMED},
        {"hls/deck/7_2.png.1", CFolderClaims::TAKEN},
        {"hls", CFolderClaims::BLOCKED},
        {"hls/deck", CFolderClaims::BLOCKED},
        {"hls/7_1.png.1", CFolderClaims::CLAIMED},
        {"hlsx", CFolderClaims::CLAIMED},
        {"hlsx/1.swf", CFolderClaims::BLOCKED},
        {"hl", CFolderClaims::CLAIMED},
        {".downloadinfo.lst", CFolderClaims::BLOCKED},
        {".downloadinfo.lst/1.swf", CFolderClaims::BLOCKED},
        {"main.flv", CFolderClaims::CLAIMED},
        {"main.flv/1.swf", CFolderClaims::BLOCKED},
        {"main.flv", CFolderClaims::TAKEN},
    };
    CFolderClaims folder;
    folder.Reserve(".downloadinfo.lst");
    for (const auto& claim : claims) {
        EXPECT_EQ(folder.Claim(claim.first), claim.second) << claim.first;
    }
}

}  // namespace
