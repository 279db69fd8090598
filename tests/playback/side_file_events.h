// The side files of the tests of late side files and slow pages: the
// stock recording's annotations (1 s and 4.5 s, make_recording.py) and two
// more behind them, at 5 s and 5.5 s, and chat lines early in it; the
// service double serves a side file held (it lands when the test lets it)
// or the recording's page files held or failing, and the files of the
// folder as they are.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "playback/reader/dflv_reader.h"
#include "playback/reader/page_file_tries.h"
#include "playback/reader/sound_lead.h"
#include "tests/playback/event_places.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"

inline const std::vector<DWORD> kAnnotationTimes = {1000, 4500, 5000, 5500};

inline std::string AnnotationFile()
{
    std::string commands;
    for (const DWORD time : kAnnotationTimes) {
        commands += "<command timestamp=\"" + std::to_string(time / 1000) + "." + std::to_string(time % 1000 / 100) +
                    "00\" documentid=\"7\" pageid=\"1\"><line/></command>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"annotation\">" + commands + "</module>";
}

// A chat side file whose lines lie early in the recording: the first one
// before a busy machine's first transfer ends at 4x.
inline const std::vector<DWORD> kChatTimes = {300, 2500, 4000};

inline std::string ChatFile()
{
    std::string lines;
    for (const DWORD time : kChatTimes) {
        lines += "<chat timestamp=\"" + std::to_string(time / 1000) + "." + std::to_string(time % 1000 / 100) +
                 "00\"><ems>line " + std::to_string(time) + "</ems></chat>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><module name=\"chat\">" + lines + "</module>";
}

// Every line of ChatFile, as EventName names them.
inline std::vector<std::string> ChatLines()
{
    std::vector<std::string> names;
    for (const DWORD time : kChatTimes) {
        names.push_back("chat " + std::to_string(time));
    }
    return names;
}

// The annotations a side file landing with play at `played` hands out.
inline std::vector<std::string> AnnotationsFrom(DWORD played)
{
    std::vector<std::string> names;
    for (const DWORD time : kAnnotationTimes) {
        if (time >= played) {
            names.push_back("annotation " + std::to_string(time));
        }
    }
    return names;
}

// A double serving the folder's files, with scripted answers for some of
// them: `pages` are members of the scenario's "pages" (paths without "/").
inline std::string FilesScenario(const std::string& folder, const std::string& pages)
{
    return "{\"files\": " + JsonQuoted(folder) + ", \"pages\": {" + pages + "}}";
}

// An answer for a page list: the text, held until "/<release>" is asked for.
inline std::string HeldAnswer(const std::string& path, const std::string& text, const std::string& release)
{
    return JsonQuoted(path) + ": [{\"body\": " + JsonQuoted(text) + ", \"hold\": \"/" + release + "\"}]";
}

// An answer for a page list: the file as served, held until "/<release>"
// is asked for.
inline std::string HeldFile(const std::string& path, const std::string& release)
{
    return JsonQuoted(path) + ": [{\"served\": true, \"hold\": \"/" + release + "\"}]";
}

// Every request of the path loses its connection before any answer.
inline std::string DroppedAnswer(const std::string& path)
{
    return JsonQuoted(path) + ": [{\"drop\": true}]";
}

// A request that loses its connection before any answer, and one that the
// server answers with an error of its own.
inline const std::string kDroppedAnswer = "{\"drop\": true}";
inline const std::string kServerErrorAnswer = "{\"status\": 503}";

// The first `times` requests of the path fail so (lose their connection by
// default); the file is served from then on.
inline std::string FailingFirst(const std::string& path, size_t times, const std::string& failure = kDroppedAnswer)
{
    std::string answers;
    for (size_t i = 0; i < times; ++i) {
        answers += failure + ", ";
    }
    return JsonQuoted(path) + ": [" + answers + "{\"file\": true}]";
}

// A Wi-Fi portal's "200 text/html" page, in place of whatever was asked.
inline const std::string kPortalAnswer = "{\"portal\": true}";

// Every request of the path gets the portal's page until "/<end>" is asked
// for (the network is back); from then on the file is served.
inline std::string PortalUntil(const std::string& path, const std::string& end)
{
    return JsonQuoted(path) + ": [{\"portal\": true, \"until\": \"/" + end + "\"}]";
}

// Every request of the path loses its connection until "/<end>" is asked
// for; from then on the file is served.
inline std::string OutageAnswer(const std::string& path, const std::string& end)
{
    return JsonQuoted(path) + ": [{\"drop\": true, \"until\": \"/" + end + "\"}]";
}

// How often the double was asked for the path (without "/"): the page
// events of the double, read on; `asked` keeps the count between calls.
inline size_t CountAsked(ServiceDouble& service, const std::string& path, size_t& asked)
{
    for (ServiceDouble::Event event = service.Next(0); !event.event.empty(); event = service.Next(0)) {
        asked += event.kind == "page" && event.text == path;
    }
    return asked;
}


// Lets the held side file land while the reader is paused, so that play
// stands still at a known time: the time of the last media handed out.
// `landed` is what the index reader says as it merges the file.
inline DWORD LandWhilePaused(IDFlvReader& reader, const RecordingSink& sink, const ServiceDouble& service,
                             LogCapture& log, const std::string& release,
                             const std::string& landed = "download anno file")
{
    EXPECT_EQ(RV_OK, reader.Pause(TRUE));
    const DWORD played = LastMediaTime(sink);
    log.Clear();
    EXPECT_TRUE(service.Release(release));
    EXPECT_TRUE(PumpMainUntil([&] { return log.Count(landed) > 0; }));
    EXPECT_EQ(RV_OK, reader.Pause(FALSE));
    return played;
}

// The side file that landed with the media handed out to `played` at
// `speed` handed out each of its records ahead of play, a second of sound
// behind the media, the later ones in their places, and nothing came twice.
// Play stands up to a delivery step past that second, so a landing must lie
// well clear of every record.
inline void ExpectRecordsPlayHadNotPassed(const RecordingSink& sink, DWORD played, float speed, DWORD to)
{
    const std::vector<EventPlace> places = EventPlaces(sink);
    const std::vector<std::string> names = EventNames(places, 0, to);
    std::vector<std::string> annotations;
    for (const std::string& name : names) {
        if (name.rfind("annotation", 0) == 0) {
            annotations.push_back(name);
        }
        EXPECT_EQ(1, std::count(names.begin(), names.end(), name)) << name << " came again";
    }
    EXPECT_EQ(AnnotationsFrom(LeadBehind(played, speed)), annotations) << "landed at " << played;
    ExpectInTheirPlaces(places, played + 1, to);
}

// Holds the reader at its start until the double was asked for the path as
// often as a page file is tried.
inline void PauseWhileTried(IDFlvReader& reader, ServiceDouble& service, const std::string& path, size_t& asked)
{
    EXPECT_EQ(RV_OK, reader.Pause(TRUE));
    EXPECT_TRUE(PumpMainUntil([&] {
        return CountAsked(service, path, asked) >= static_cast<size_t>(CPageFileTries::kTries);
    }));
    EXPECT_EQ(RV_OK, reader.Pause(FALSE));
}

// The page came after the test let its file go at `released`; the events
// behind it keep their time from when it came on.
inline void ExpectPageCameAndEventsOnTime(const RecordingSink& sink, const std::string& page, DWORD released,
                                          DWORD to)
{
    const std::vector<EventPlace> places = EventPlaces(sink);
    DWORD came = 0;
    for (const EventPlace& place : places) {
        if (place.name == page) {
            EXPECT_GE(place.before, released);
            came = place.with;
        }
    }
    ExpectInTheirPlaces(places, came + 1, to);
}

// What the late-file tests of every reader share: the double serving a
// recording, the log, and page files tried again a short while apart.
class LateFileDouble
{
protected:
    LateFileDouble() { CPageFileTries::SetRetryPeriod(CTimeValueWrapper(0.1)); }
    ~LateFileDouble() { CPageFileTries::SetRetryPeriod(CTimeValueWrapper(CPageFileTries::kRetrySeconds)); }

    // Serves www, with the recording of `kind` copied into `folder` below
    // it, its p2.png and AnnotationFile's annotations.
    void ServeRecording(const std::string& kind, const std::string& www, const std::string& folder,
                        const std::string& pages)
    {
        namespace fs = std::filesystem;
        const std::string copy = www + "/" + folder;
        fs::create_directories(copy);
        fs::copy(CachedRecording(kind), copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(copy + "/p2.png.1", copy + "/p2.png");
        WriteWholeFile(copy + "/anno.xml", AnnotationFile());
        service = std::make_unique<ServiceDouble>("127.0.0.1", FilesScenario(www, pages));
        ASSERT_TRUE(service->Running());
    }
    static void PlayUntil(const RecordingSink& sink, DWORD time)
    {
        ASSERT_TRUE(PumpMainUntil([&] { return LastMediaTime(sink) >= time; }));
    }

    LogCapture log;
    std::unique_ptr<ServiceDouble> service;
};
