// What the tests of a recording's files over a misbehaving CDN share: a
// download of the recording the service double serves, the requests it was
// asked for each file, and the recording of an index played from its folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "playback/download/record_download.h"
#include "playback/download/record_download_imp.h"
#include "playback/reader/dflv_reader.h"
#include "playback/sources/local/dflv_reader_imp.h"
#include "tests/playback/downloaded_recording.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/playback/side_file_events.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"

// The recording of the index played from its folder by the local reader,
// all at once.
inline RecordingSink PlayedFromTheFolder(const std::string& index)
{
    RecordingSink sink;
    std::unique_ptr<IDFlvReader> reader(CreateDFlvReader(&sink, index, "", FALSE, 0, TRUE, FALSE, "", TRUE, ""));
    EXPECT_TRUE(reader);
    if (reader) {
        reader->Init(0, TRUE, TRUE);
        EXPECT_EQ(RV_OK, reader->Start(0, TRUE, TRUE));
    }
    return sink;
}

// The requests of each path (without "/") the double was asked for.
class RequestCount
{
public:
    explicit RequestCount(ServiceDouble& service) : m_service(service) {}
    size_t Of(const std::string& path)
    {
        for (ServiceDouble::Event event = m_service.Next(0); !event.event.empty(); event = m_service.Next(0)) {
            m_counts[event.text] += event.kind == "page";
        }
        return m_counts[path];
    }

private:
    ServiceDouble& m_service;
    std::map<std::string, size_t> m_counts;
};

// The files a download of the "sub" recording fetches, below "rec/".
inline const std::vector<std::string> kDownloadedFiles = {"record.xml", "main.flv", "sub.flv", "anno.xml",
                                                          "chat.xml",   "p1.swf",   "p2.png"};

// Copies the "sub" recording's downloaded files, its chat too, into
// www/rec.
inline void CopyDownloadedRecording(const std::string& www)
{
    const std::string recording = CachedRecording("sub");
    std::filesystem::create_directories(www + "/rec");
    for (const std::string& name : kDownloadedFiles) {
        std::filesystem::copy_file(recording + "/" + (name == "p2.png" ? "p2.png.1" : name), www + "/rec/" + name);
    }
    WriteWholeFile(www + "/rec/chat.xml", ChatFile());
}

// A double that serves www, the files answered as `pages` says.
inline std::string DownloadScenario(const std::string& www, const std::string& pages)
{
    return "{\"files\": " + JsonQuoted(www) + ", \"pages\": {" + pages +
           "}, \"http\": {\"/albcmd/downloadreport\": [{\"body\": \"12345\"}]}}";
}

// Pictures are stored apart from their names.
inline std::string DownloadedName(const std::string& name)
{
    return name == "p2.png" ? name + ".1" : name;
}

// The statuses a download of the recording the double serves at
// "rec/record.xml" said, into the folder of `index`, until it said two.
inline std::vector<int> DownloadStatuses(ServiceDouble& service, const std::string& index)
{
    struct StatusSink : IDownloadSink
    {
        void OnStatus(const char* /*id*/, DownloadStatus status) override { statuses.push_back(status); }
        void OnProcess(const char* /*id*/, BYTE /*percent*/) override {}
        std::vector<int> statuses;
    } sink;
    const DownloadTestEnvironment environment(0.2);
    // The recording has its own chat file: the chat service is never asked.
    IDownloadService* downloader = CreateDownloadService(3, 7, "", service.AlbAddress(), "http://127.0.0.1:1/");
    EXPECT_NE(nullptr, downloader);
    if (downloader == nullptr) {
        return sink.statuses;
    }
    EXPECT_EQ(RV_OK,
              downloader->Downlod((service.AlbAddress() + "rec/record.xml").c_str(), index.c_str(), "c1", &sink));
    EXPECT_TRUE(PumpMainUntil([&] { return sink.statuses.size() >= 2; }));
    EXPECT_EQ(RV_OK, DestroyDownloadService(downloader));
    return sink.statuses;
}
