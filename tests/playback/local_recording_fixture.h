// A local recording made at test time by tests/playback/make_recording.py
// (ffmpeg media, the record index in the recorder's forms, side and page
// files), and a reader opened on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "playback/sources/local/local_playback.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// Recordings are made once per kind and kept in the build tree, under a name
// that follows the generator's text (a changed generator makes new ones);
// each test works on a copy of its own.
inline std::string CachedRecording(const std::string& kind)
{
    namespace fs = std::filesystem;
    const std::string script = STROVIK_SOURCE_DIR "/tests/playback/make_recording.py";
    const std::string root = STROVIK_BINARY_DIR "/tests/playback/recordings";
    const std::string cached = root + "/" + kind + "-" + std::to_string(std::hash<std::string>()(ReadWholeFile(script)));
    if (fs::exists(cached)) {
        return cached;
    }
    fs::create_directories(root);
    std::string pattern = root + "/making-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        ADD_FAILURE() << "mkdtemp " << pattern;
        return cached;
    }
    std::string printed;
    EXPECT_TRUE(RunProgram({"python3", script, pattern, kind}, &printed));
    WriteWholeFile(pattern + "/keys.txt", printed);
    // Parallel tests may make the same recording: the first rename wins.
    std::error_code error;
    fs::rename(pattern, cached, error);
    if (error) {
        fs::remove_all(pattern, error);
    }
    return cached;
}

class LocalRecordingFixture
{
public:
    // kind: "single", "sub" or "segments".
    explicit LocalRecordingFixture(const std::string& kind)
    {
        const std::string cached = CachedRecording(kind);
        std::error_code error;
        std::filesystem::copy(cached, folder.Path(), std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << error.message();
        std::istringstream lines(ReadWholeFile(folder / "keys.txt"));
        DWORD time = 0;
        DWORD pos = 0;
        while (lines >> time >> pos) {
            keys.emplace_back(time, pos);
        }
    }

    std::string IndexPath() const { return folder / "record.xml"; }

    // Opens the recording as the facade does for a local one.
    int Open(BOOL bVOD = FALSE, BOOL bOnlyGetData = FALSE, BOOL bNeedAllFiles = TRUE)
    {
        return reader->Init(IndexPath(), bVOD, bOnlyGetData, FALSE, TRUE, TRUE, bNeedAllFiles);
    }

    // Every unit up to the end (two failures in a row), and the failures.
    std::vector<CFlvData> DrainUnits(std::vector<int>* failures = nullptr)
    {
        std::vector<CFlvData> units;
        bool lastFailed = false;
        for (int calls = 0; calls < kMaxCalls; ++calls) {
            CFlvData unit;
            const int rv = reader->GetNextDataPackage(unit);
            if (RV_SUCCEEDED(rv)) {
                units.push_back(std::move(unit));
                lastFailed = false;
                continue;
            }
            if (failures) {
                failures->push_back(rv);
            }
            if (lastFailed) {
                break;
            }
            lastFailed = true;
        }
        return units;
    }

    static constexpr int kMaxCalls = 100000;
    TempFolder folder;
    // The key entries the writer wrote: time and position over all media.
    std::vector<std::pair<DWORD, DWORD>> keys;
    std::unique_ptr<CLocalPlayback> reader{new CLocalPlayback};
};

inline bool IsVideoUnit(const CFlvData& unit)
{
    return unit.m_TagType == TAG_TYPE_AVC_CONFIG || unit.m_TagType == TAG_TYPE_AVC_KEY_FRAME ||
           unit.m_TagType == TAG_TYPE_AVC_FRAME;
}

inline std::string Payload(const CFlvData& unit)
{
    return unit.m_pPackage ? unit.m_pPackage->FlattenPackage() : std::string();
}
