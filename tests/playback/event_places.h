// Where a reader hands a recording's timed events out among its media: for
// each event, the latest media time handed out in the batches before its
// own, and the latest up to it in its own batch. An event in its place
// comes once the media reach its time and before they pass it; one that
// waits behind a page file or comes again after a side file shows here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "playback/reader/data_info.h"
#include "tests/playback/reader_sink.h"

// "page <id> <time>", "layout <time>", "chat <time>", "annotation <time>",
// or "data <type> <time>".
inline std::string EventName(const Unit& unit)
{
    const std::string time = std::to_string(unit.time);
    switch (unit.dataType) {
    case DATA_PAGE:
        return "page " + std::to_string(unit.id) + " " + time;
    case DATA_LAYOUT:
        return "layout " + time;
    case DATA_CHAT:
        return "chat " + time;
    case DATA_ANNOTATION:
        return "annotation " + time;
    default:
        return "data " + std::to_string(unit.dataType) + " " + time;
    }
}

struct EventPlace
{
    std::string name;
    DWORD time;
    DWORD before;  // the latest media time of the batches before its own
    DWORD with;    // the latest media time up to it, its own batch included
};

inline std::vector<EventPlace> EventPlaces(const RecordingSink& sink)
{
    std::vector<EventPlace> places;
    DWORD reached = 0;
    for (const std::vector<Unit>& batch : sink.batches) {
        const DWORD before = reached;
        for (const Unit& unit : batch) {
            if (unit.type == TAG_TYPE_DATA) {
                places.push_back({EventName(unit), unit.time, before, reached});
            } else {
                reached = std::max(reached, unit.time);
            }
        }
    }
    return places;
}

// The time of the last media unit handed out: where play stands.
inline DWORD LastMediaTime(const RecordingSink& sink)
{
    for (auto batch = sink.batches.rbegin(); batch != sink.batches.rend(); ++batch) {
        for (auto unit = batch->rbegin(); unit != batch->rend(); ++unit) {
            if (unit->type != TAG_TYPE_DATA) {
                return unit->time;
            }
        }
    }
    return 0;
}

// A picture's or a few sound frames' worth of media: the most an event may
// lie off the media around it (one delivery step can take several frames).
constexpr DWORD kPlaceSlackMs = 200;

// The events of [from, to) each came before the media passed their time.
// Ahead of the media is still in time for the player, which holds an event
// until the sound reaches it: a reader hands the events of the sound lead
// ahead of the next file's media at a file's end.
inline void ExpectNoneLate(const std::vector<EventPlace>& places, DWORD from, DWORD to)
{
    for (const EventPlace& place : places) {
        if (place.time >= from && place.time < to) {
            EXPECT_LE(place.before, place.time + kPlaceSlackMs) << place.name << " came late";
        }
    }
}

// The events of [from, to) each came once the media reached their time
// and before the media passed it.
inline void ExpectInTheirPlaces(const std::vector<EventPlace>& places, DWORD from, DWORD to)
{
    ExpectNoneLate(places, from, to);
    for (const EventPlace& place : places) {
        if (place.time >= from && place.time < to) {
            EXPECT_GE(place.with + kPlaceSlackMs, place.time) << place.name << " came early";
        }
    }
}

// The names of the events of [from, to), in the order they came.
inline std::vector<std::string> EventNames(const std::vector<EventPlace>& places, DWORD from, DWORD to)
{
    std::vector<std::string> names;
    for (const EventPlace& place : places) {
        if (place.time >= from && place.time < to) {
            names.push_back(place.name);
        }
    }
    return names;
}
