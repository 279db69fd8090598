// Events of a recording's last moment, behind its last media unit: a page
// shown from then on (a file of its own), a chat line in the record index
// and an annotation on that page in its side file, all at one time.
// AddLastMomentEvents writes them into a recording's folder made by
// make_recording.py before a reader fetches or opens it; a reader must hand
// every one out, in the index's order, before it reports the end, also when
// the page's file comes later than play reaches the end (kSlowLastPage, as
// server lines); a page whose file never comes (kMissingLastPage) is passed
// over after a while.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "playback/reader/data_info.h"
#include "tests/playback/event_places.h"
#include "tests/playback/reader_sink.h"
#include "tests/support/temp_folder.h"

const char kLastPageFile[] = "last.swf";
constexpr DWORD kLastPageId = 9;
// The page file's size: 3 s at kSlowLastPage's rate, later than play
// reaches the end and sooner than the readers give up on it.
constexpr size_t kLastPageSize = 24 * 1024;
const char kSlowLastPage[] = "location ~ last\\.swf$ { limit_rate 8k; }\n";
const char kMissingLastPage[] = "location ~ last\\.swf$ { return 404; }\n";

// Puts `text` in front of the last `before` of the file.
inline void InsertBeforeLast(const std::string& path, const std::string& before, const std::string& text)
{
    std::string content = ReadWholeFile(path);
    const size_t at = content.rfind(before);
    ASSERT_NE(std::string::npos, at) << path;
    content.insert(at, text);
    WriteWholeFile(path, content);
}

inline void AddLastMomentEvents(const std::string& folder, DWORD atMs)
{
    char at[32];
    snprintf(at, sizeof(at), "%u.%03u", atMs / 1000, atMs % 1000);
    const std::string time(at);
    InsertBeforeLast(folder + "/record.xml", "</document>",
                     "<page id = \"" + std::to_string(kLastPageId) + "\" title=\"Last\"  content=\"" + kLastPageFile +
                         "\" height = \"600\" width = \"800\" starttimestamp =\"" + time +
                         "\" speedup=\"false\" step=\"0\"  stoptimestamp=\"" + time + "\" />");
    InsertBeforeLast(folder + "/record.xml", "</conf>",
                     "<module name=\"chat\"><chat timestamp=\"" + time + "\"><ems>bye</ems></chat></module>");
    WriteWholeFile(folder + "/" + kLastPageFile, "FWS" + std::string(kLastPageSize - 3, 'p'));
    InsertBeforeLast(folder + "/anno.xml", "</module>",
                     "<command timestamp=\"" + time + "\" documentid=\"7\" pageid=\"" +
                         std::to_string(kLastPageId) + "\"><line/></command>");
}

// The events in the index's order: its own first, then its side file's.
inline std::vector<std::string> LastMomentEvents(DWORD atMs, bool withPage = true)
{
    const std::string time = std::to_string(atMs);
    std::vector<std::string> events = {"chat " + time, "annotation " + time};
    if (withPage) {
        events.insert(events.begin(), "page " + std::to_string(kLastPageId) + " " + time);
    }
    return events;
}

// The pages, chats and annotations from `atMs` on that the sink had before
// its first stop, as "page <id> <time>", "chat <time>" or "annotation <time>".
inline std::vector<std::string> LastMomentEventsBeforeTheStop(const RecordingSink& sink, DWORD atMs)
{
    std::vector<std::string> events;
    for (const Unit& unit : sink.AllUnits(0, sink.batchesAtStop)) {
        const bool shown = unit.dataType == DATA_PAGE || unit.dataType == DATA_CHAT || unit.dataType == DATA_ANNOTATION;
        if (unit.type == TAG_TYPE_DATA && unit.time >= atMs && shown) {
            events.push_back(EventName(unit));
        }
    }
    return events;
}
