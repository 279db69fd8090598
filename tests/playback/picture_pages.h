// A recording whose document pages are pictures, as the service keeps
// them: each page of the record index also names its picture in a folder
// ("hls" attribute, read instead of "content" when the player shows
// pictures), the first one folder down, the others three: two below the
// first one's. AddPicturePages writes them into a recording's folder made
// by make_recording.py before a reader fetches it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/types.h"
#include "tests/support/temp_folder.h"

inline std::string PictureName(DWORD page)
{
    return page == 1 ? "hls/7_1.png" : "hls/deck/large/7_" + std::to_string(page) + ".png";
}

inline std::string PictureBytes(DWORD page)
{
    return "\x89PNG picture " + std::to_string(page);
}

// Every page the index names gets its picture; the count of them.
inline DWORD AddPicturePages(const std::string& folder)
{
    const std::string path = folder + "/record.xml";
    std::string index = ReadWholeFile(path);
    DWORD pages = 0;
    for (;;) {
        const std::string page = "<page id = \"" + std::to_string(pages + 1) + "\"";
        const size_t at = index.find(page);
        if (at == std::string::npos) {
            break;
        }
        ++pages;
        index.insert(at + page.size(), " hls=\"" + PictureName(pages) + "\"");
        const std::string picture = folder + "/" + PictureName(pages);
        std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
        WriteWholeFile(picture, PictureBytes(pages));
    }
    EXPECT_GT(pages, 0u) << path;
    WriteWholeFile(path, index);
    return pages;
}
