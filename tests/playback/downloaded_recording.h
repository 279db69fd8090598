// The "sub" recording of make_recording.py as the service serves it for a
// download (its picture page under the name the index gives), what a
// download that is done leaves in its folder, and the library's
// environment for a download test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "playback/download/record_download.h"
#include "playback/download/record_download_imp.h"
#include "playback/entry/entry_functions.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/temp_folder.h"

// The served files, by the names the index gives.
inline const char* const kServedFiles[] = {"record.xml", "main.flv", "sub.flv", "anno.xml",
                                           "chat.xml",   "p1.swf",   "p2.png"};

// Where a served file lands: a picture beside its name.
inline std::string LocalNameOf(const std::string& served)
{
    return served == "p2.png" ? "p2.png.1" : served;
}

// The recording's files as served, into `folder`.
inline void CopyServedRecording(const std::string& folder)
{
    const std::string recording = CachedRecording("sub");
    std::filesystem::create_directories(folder);
    for (const char* name : kServedFiles) {
        std::filesystem::copy_file(recording + "/" + LocalNameOf(name), folder + "/" + name);
    }
}

// The end a download's sink heard: 2, 3 or 32; -1 while none came.
class EndingSink : public IDownloadSink
{
public:
    void OnStatus(const char* /*id*/, DownloadStatus status) override { statuses.push_back(status); }
    void OnProcess(const char* /*id*/, BYTE /*percent*/) override {}

    int End() const
    {
        for (const int status : statuses) {
            if (status == DS_FINISHED || status == DS_FAILED || status == DS_WRITE_FAILED) {
                return status;
            }
        }
        return -1;
    }
    size_t Ends() const
    {
        return std::count_if(statuses.begin(), statuses.end(), [](int status) { return status > DS_STARTED; });
    }

    std::vector<int> statuses;
};

// Every served file of `served` lies in `saved` as it was served.
inline void ExpectEveryFileAsServed(const std::string& served, const std::string& saved)
{
    for (const char* name : kServedFiles) {
        EXPECT_EQ(ReadWholeFile(saved + "/" + LocalNameOf(name)), ReadWholeFile(served + "/" + name)) << name;
    }
}

// A download done: its index under its final name, no bookkeeping left.
inline void ExpectNothingLeftToResume(const std::string& saved)
{
    for (const char* left : {"record.xml.xml", ".downloading.record.xml.xml", ".downloadinfo.lst", ".downloadnu.max",
                             ".download.path"}) {
        EXPECT_FALSE(std::filesystem::exists(saved + "/" + left)) << left;
    }
}

// Downloads report every `reportSeconds`, pages go by their "content"
// names; once it is gone, so is every download and what it held.
class DownloadTestEnvironment
{
public:
    explicit DownloadTestEnvironment(double reportSeconds)
    {
        CRecordDownload::SetReportPeriod(CTimeValueWrapper(reportSeconds));
        InitOfflinePlayEnv(FALSE, 0, 0, 0, TRUE, 0);
    }
    ~DownloadTestEnvironment()
    {
        ClearOfflinePlayEnv();
        DestroyDownloadFlv();
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
        CRecordDownload::SetReportPeriod(CTimeValueWrapper(CRecordDownload::kReportSeconds));
    }
    DownloadTestEnvironment(const DownloadTestEnvironment&) = delete;
    DownloadTestEnvironment& operator=(const DownloadTestEnvironment&) = delete;
};
