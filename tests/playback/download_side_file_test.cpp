// The recording download's page and side files: one whose transfer breaks
// off every time (a server that takes no ranges cuts its body) is given up
// after its tries and fails the download, stays listed for the next
// download, and holds none of the files behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <string>

#include "playback/download/download_info_list.h"
#include "playback/download/remote_playback.h"
#include "tests/support/short_retry_pace.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(DownloadSideFileTest, ASideFileWhoseTransferBreaksHoldsNoFileBehindIt)
{
    namespace fs = std::filesystem;
    const ShortRetryPace pace;
    TempFolder served;
    TempFolder saved;
    fs::create_directories(served / "www/rec");
    fs::create_directories(saved / "dl");
    // The part begins as FLV, or it is no part.
    WriteWholeFile(served / "www/rec/1.flv", "FLV 1.flv body");
    for (const char* name : {"notes.txt", "after.txt"}) {
        WriteWholeFile(served / ("www/rec/" + std::string(name)), std::string(name) + " body");
    }
    WriteWholeFile(saved / "dl/.downloadinfo.lst", EncodeDownloadInfoList({"1.flv", "notes.txt", "after.txt"}));
    const std::string cut = JsonQuoted("rec/notes.txt") + ": [{\"body\": \"notes body\", \"cut\": 3}]";
    ServiceDouble service("127.0.0.1", FilesScenario(served / "www", cut));
    ASSERT_TRUE(service.Running());
    CSmartPointer<CRemotePlayback> download(new CRemotePlayback);
    ASSERT_EQ(RV_OK, download->Init(service.AlbAddress() + "rec/record.xml", saved / "dl/record.xml", saved / "dl",
                                    TRUE, 1, ""));
    ASSERT_TRUE(PumpMainUntil([&] {
        return download->DownloadPercent() == 255 && ReadWholeFile(saved / "dl/after.txt") == "after.txt body";
    }));
    // The list left is written when the download ends.
    download = nullptr;
    std::list<std::string> left;
    ASSERT_TRUE(DecodeDownloadInfoList(ReadWholeFile(saved / "dl/.downloadinfo.lst"), left));
    EXPECT_EQ(std::list<std::string>{"notes.txt"}, left);
}

}  // namespace
