// The two roads by which a recorded session's page and side files come,
// for the tests of files that fail or come late: the online FLV reader
// and the HLS reader, each opened as the player opens it (the record index
// already in its folder) on a recording the service double serves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/types.h"
#include "playback/reader/dflv_reader.h"
#include "playback/sources/hls/hls_player.h"
#include "playback/sources/online/online_vod_player.h"
#include "tests/playback/event_places.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/pump_main.h"

// A road whose recording plays to its stop before the events are looked at.
constexpr DWORD kToTheStop = 0xFFFFFFFF;

// How a road's reader is opened: as the player opens it for pages shown
// from their content and no chat, unless a test asks for the pages'
// pictures (their "hls" names) or the chat (a record id).
struct ReaderChoice
{
    bool pictures = false;
    std::string chatID;
};

struct LateFileRoad
{
    const char* name;
    // make_recording.py's kind, served from this folder below the root.
    const char* kind;
    const char* folder;
    // The page shown after play began, and its time.
    DWORD secondPage;
    // Requests of a side file for each try of the reader.
    size_t sideFileRequests;
    // Far enough into the recording for every event the tests look at.
    DWORD played;
    // A reader of the recording the root `base` serves, its record index
    // (`index`, the served file) copied into `folder`, once it answered Init.
    std::unique_ptr<IDFlvReader> (*open)(RecordingSink& sink, const std::string& base, const std::string& index,
                                         const std::string& folder, const ReaderChoice& choice);

    std::unique_ptr<IDFlvReader> Open(RecordingSink& sink, const std::string& base, const std::string& index,
                                      const std::string& folder, const ReaderChoice& choice = ReaderChoice()) const
    {
        return open(sink, base, index, folder, choice);
    }

    // What the double is asked for a file of the recording.
    std::string Path(const std::string& file) const
    {
        return std::string(folder) == "." ? file : std::string(folder) + "/" + file;
    }
};

// Whether play went far enough for the events the tests look at: to a stop
// after the `stops` the sink had, or to the road's time.
inline bool FarEnough(const LateFileRoad& road, const RecordingSink& sink, size_t stops)
{
    return road.played == kToTheStop ? sink.stops.size() > stops : LastMediaTime(sink) >= road.played;
}

inline std::ostream& operator<<(std::ostream& out, const LateFileRoad& road)
{
    return out << road.name;
}

inline bool AnsweredInit(const RecordingSink& sink)
{
    return PumpMainUntil([&] { return !sink.init.empty(); }) && sink.init[0][0] == RV_OK;
}

inline std::unique_ptr<IDFlvReader> OpenOnlineRoad(RecordingSink& sink, const std::string& base,
                                                   const std::string& index, const std::string& folder,
                                                   const ReaderChoice& choice)
{
    std::filesystem::copy_file(index, folder + "/record.xml", std::filesystem::copy_options::overwrite_existing);
    const BOOL swf = choice.pictures ? FALSE : TRUE;
    std::unique_ptr<IDFlvReader> reader(
        CreateOnlineVodReader(&sink, base + "rec/record.xml", folder, FALSE, swf, choice.chatID, TRUE));
    if (reader) {
        reader->Init(0, FALSE, swf);
        EXPECT_TRUE(AnsweredInit(sink));
    }
    return reader;
}

// The HLS reader of the recording each of the CDN roots `bases` serves,
// opened as OpenHlsRoad opens it.
inline std::unique_ptr<IDFlvReader> OpenHlsReader(RecordingSink& sink, const std::vector<std::string>& bases,
                                                  const std::string& index, const std::string& folder,
                                                  const ReaderChoice& choice = ReaderChoice())
{
    std::filesystem::copy_file(index, folder + "/record.xml", std::filesystem::copy_options::overwrite_existing);
    const BOOL swf = choice.pictures ? FALSE : TRUE;
    std::unique_ptr<IDFlvReader> reader(CreateHlsPlayer(&sink, bases, "record.xml", "vod/hls/av.m3u8",
                                                        "vod/hls/audio.m3u8", folder + "/", 200000, FALSE, FALSE,
                                                        swf, choice.chatID));
    EXPECT_EQ(RV_OK, reader->Init(0, FALSE, swf));
    EXPECT_TRUE(AnsweredInit(sink));
    EXPECT_EQ(RV_OK, reader->NotifyXmlOK());
    return reader;
}

inline std::unique_ptr<IDFlvReader> OpenHlsRoad(RecordingSink& sink, const std::string& base,
                                                const std::string& index, const std::string& folder,
                                                const ReaderChoice& choice)
{
    return OpenHlsReader(sink, {base}, index, folder, choice);
}

// The "segments" recording (pages at 0 and 3 s) and the "hls" one (pages
// at 0, 5 and 12 s; the HTTP layer asks twice for each try of a side file).
inline const LateFileRoad kOnlineRoad{"Online", "segments", "rec", 3000, 1, kToTheStop, OpenOnlineRoad};
inline const LateFileRoad kHlsRoad{"Hls", "hls", ".", 5000, 2, 7000, OpenHlsRoad};
