/*
 * Builds HLS playlists with CM3U8 and compares the written files character by character. The
 * arguments of Init choose how the list behaves: a window above 0 rewrites a live file as entries
 * arrive, a window of 0 holds the entries until the list ends, the split flag spreads them over
 * sub-lists, and a target duration of 0 reads an existing file. The other tests cover the calls
 * that are refused in these modes, and the last one lets ffmpeg play real segments through a
 * finished list.
 */
#include "media/m3u8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/ts_writer.h"
#include "tests/support/media_tool.h"
#include "tests/media/ts_writer_media.h"
#include "tests/support/log_capture.h"

namespace {

struct Entry
{
    const char* url;
    // Type 2 marks a break: it writes a discontinuity tag before the entry or, in split mode,
    // starts a new sub-list. Types 0 and 1 write no tag in the lists tested here.
    int type;
    double duration;
    const char* title;
};

// Adds the entries numbered from `first`, one second apart in number.
void Add(CM3U8& list, const std::vector<Entry>& entries, DWORD first = 1)
{
    for (const auto& e : entries) {
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_EQ(0, list.AddMediaURL(e.url, e.type, FALSE, first++, e.duration, nullptr, e.title));
    }
}

}  // namespace

TEST(M3U8Test, LiveListKeepsItsWindowAndCapsTheTarget)
{
    TempFolder dir;
    CM3U8 list;
    ASSERT_EQ(0, list.Init(dir / "live.m3u8", 15, 3, "http://host/seg", FALSE));
    EXPECT_EQ(0, list.SaveEmpty());
    // The header stops at 12 although Init was given 15. Only the written tag is capped: an entry
    // without a duration still counts as 15 further down.
    EXPECT_EQ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:12\n",
              ReadWholeFile(dir / "live.m3u8"));

    // These take the numbers 5 to 8, and the next entry is 9. With a window of 3 the entries 7, 8
    // and 9 remain, so the media sequence becomes 7 and the total is 4 + 4 + 15 = 23.
    Add(list, {{"1.ts", 1, 4, ""}, {"2.ts", 0, 4, ""}, {"3.ts", 0, 4, ""}, {"4.ts", 0, 4, ""}}, 5);
    double total = 0;
    ASSERT_EQ(0, list.AddMediaURL("5.ts", 1, FALSE, 9, 0, &total, "cam"));
    EXPECT_EQ(3u, list.GetSegNum());
    EXPECT_EQ(23.0, total);  // a zero duration counts as the target
    EXPECT_EQ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-ALLOW-CACHE:NO\n#EXT-X-TARGETDURATION:12\n"
              "#EXT-X-MEDIA-SEQUENCE:7\n"
              "#EXTINF:4.000,\nhttp://host/seg/3.ts\n"
              "#EXTINF:4.000,\nhttp://host/seg/4.ts\n"
              "#EXTINF:15.000,cam\nhttp://host/seg/5.ts\n",
              ReadWholeFile(dir / "live.m3u8"));
}

TEST(M3U8Test, WholeListIsWrittenOnceWhenItEnds)
{
    TempFolder dir;
    LogCapture log;
    CM3U8 list;
    // A window of 0 keeps every entry, and neither SaveEmpty nor the added entries create the file
    // before the end.
    ASSERT_EQ(0, list.Init(dir / "all.m3u8", 10, 0, "", FALSE));
    EXPECT_EQ(0, list.SaveEmpty());
    // 14.5 s raises the target, 31 s is cut to it, 0 s is recorded as 1 s.
    Add(list, {{"a.ts", 1, 14.5, ""}, {"b.ts", 0, 31, ""}, {"c.ts", 2, 0, ""}});
    EXPECT_FALSE(std::ifstream(dir / "all.m3u8").good());

    double total = -1;
    // An empty URL with the end flag closes the list without adding an entry, and the caller's
    // total is left as it was.
    ASSERT_EQ(0, list.AddMediaURL("", 0, TRUE, 0, 0, &total, ""));
    EXPECT_EQ(-1, total);
    // 14.5 + 15 + 1, the durations as recorded and not as passed in.
    EXPECT_EQ(30.5, list.GetTotalTime());
    const std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:15\n"
        "#EXTINF:14.500,\na.ts\n"
        "#EXTINF:15.000,\nb.ts\n"
        "#EXT-X-DISCONTINUITY\n#EXTINF:1.000,\nc.ts\n"
        "#EXT-X-ENDLIST\n";
    EXPECT_EQ(text, ReadWholeFile(dir / "all.m3u8"));

    // Still accepted after the end, with an assertion line.
    ASSERT_EQ(0, list.AddMediaURL("d.ts", 0, FALSE, 4, 1, nullptr, ""));
    EXPECT_EQ(1u, log.Count("!m_bEnd"));

    // Below a target of 3 durations are taken as they come.
    CM3U8 small;
    ASSERT_EQ(0, small.Init(dir / "small.m3u8", 2, 0, "", FALSE));
    Add(small, {{"a.ts", 1, 7.25, ""}});
    // Writes the file just as the end flag of AddMediaURL does.
    ASSERT_EQ(0, small.SetEnd());
    EXPECT_EQ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:7.250,\na.ts\n#EXT-X-ENDLIST\n",
              ReadWholeFile(dir / "small.m3u8"));
}

TEST(M3U8Test, SplitModeStartsSubListsAtDiscontinuities)
{
    TempFolder dir;
    CM3U8 list;
    ASSERT_EQ(0, list.Init(dir / "rec.m3u8", 4, 0, "", TRUE));
    // The two entries of type 2 cut the list into a and b (4 + 3 = 7 seconds), c (4) and d (2).
    // Each group becomes a numbered file next to the main list, which carries the sums as
    // durations.
    Add(list, {{"a.ts", 1, 4, ""}, {"b.ts", 0, 3, ""}, {"c.ts", 2, 4, ""}, {"d.ts", 2, 2, ""}});
    ASSERT_EQ(0, list.SetEnd());
    EXPECT_EQ("#EXTM3U\n#EXT-X-VERSION:3\n"
              "#EXTINF:7.000,\nrec1.m3u8\n#EXTINF:4.000,\nrec2.m3u8\n#EXTINF:2.000,\nrec3.m3u8\n#EXT-X-ENDLIST\n",
              ReadWholeFile(dir / "rec.m3u8"));
    const std::string header = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n";
    EXPECT_EQ(header + "#EXTINF:4.000,\na.ts\n#EXTINF:3.000,\nb.ts\n#EXT-X-ENDLIST\n", ReadWholeFile(dir / "rec1.m3u8"));
    EXPECT_EQ(header + "#EXTINF:4.000,\nc.ts\n#EXT-X-ENDLIST\n", ReadWholeFile(dir / "rec2.m3u8"));
    EXPECT_EQ(header + "#EXTINF:2.000,\nd.ts\n#EXT-X-ENDLIST\n", ReadWholeFile(dir / "rec3.m3u8"));

    CM3U8 unnamed;
    // Sub-list names are made from a main name ending in .m3u8. Init accepts another ending, and
    // the failure shows only when the list is ended.
    ASSERT_EQ(0, unnamed.Init(dir / "rec.txt", 4, 0, "", TRUE));
    Add(unnamed, {{"a.ts", 1, 4, ""}});
    EXPECT_EQ(RV_ERROR_FAILURE, unnamed.SetEnd());
}

TEST(M3U8Test, ReadsAnExistingListInReadMode)
{
    TempFolder dir;
    // Three entries are read: stray.ts has no EXTINF line of its own and is skipped. The target of
    // 11 comes from the file, since Init is given 0.
    WriteWholeFile(dir / "in.m3u8",
                   "#EXTM3U\n#EXT-X-TARGETDURATION:11\n#EXT-X-MEDIA-SEQUENCE:3\n#EXTINF:9.960,\na.ts\n"
                   "#EXTINF:5,title\r\nb.ts\r\nstray.ts\n#EXTINF:7\nc.ts\n");
    CM3U8 list;
    ASSERT_EQ(0, list.Init(dir / "in.m3u8", 0, 0, "", FALSE));
    EXPECT_EQ(3u, list.GetSegNum());
    // A list that was read cannot be extended or ended, but it can still be saved.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, list.AddMediaURL("d.ts", 0, FALSE, 4, 1, nullptr, ""));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, list.SetEnd());

    // Written back out, the entries show what was read: whole seconds, and
    // titles and URLs with their line ends.
    double total = 0;
    ASSERT_EQ(0, list.Save(&total));
    // Fractions are dropped on reading, so 9.960 counts as 9 and the total is 9 + 5 + 7.
    EXPECT_EQ(21.0, total);
    EXPECT_EQ("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:11\n"
              "#EXTINF:9.000,\n\na.ts\n\n#EXTINF:5.000,title\r\n\nb.ts\r\n\n#EXTINF:7.000,\nc.ts\n\n",
              ReadWholeFile(dir / "in.m3u8"));
}

TEST(M3U8Test, RefusesWhatItCannotDo)
{
    TempFolder dir;
    CM3U8 list;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, list.Init("", 4, 0, "", FALSE));
    EXPECT_EQ(RV_ERROR_FAILURE, list.Init(dir / "missing.m3u8", 0, 0, "", FALSE));
    EXPECT_EQ(0u, list.GetSegNum());

    CM3U8 live;
    // Init does not need the folder to exist; the first write fails instead. The entry of that
    // failed call stays in the list, as the count of 1 shows.
    ASSERT_EQ(0, live.Init(dir / "no-folder/live.m3u8", 4, 2, "", FALSE));
    EXPECT_EQ(RV_ERROR_FAILURE, live.AddMediaURL("a.ts", 0, FALSE, 1, 4, nullptr, ""));
    EXPECT_EQ(1u, live.GetSegNum());
    EXPECT_EQ(RV_ERROR_FAILURE, live.SaveEmpty());
    EXPECT_EQ(RV_ERROR_FAILURE, live.AddMediaURL("", 0, FALSE, 2, 4, nullptr, ""));

    CM3U8 whole;
    ASSERT_EQ(0, whole.Init(dir / "whole.m3u8", 4, 0, "", FALSE));
    Add(whole, {{"a.ts", 0, 4, ""}});
    // Changing the duration leaves the list without entries, so Save has nothing to write and
    // fails. SaveEmpty reports success for a list without a window but creates no file.
    whole.SetDuration(6);
    EXPECT_EQ(0u, whole.GetSegNum());
    EXPECT_EQ(RV_ERROR_FAILURE, whole.Save(nullptr));
    EXPECT_EQ(0, whole.SaveEmpty());
    EXPECT_FALSE(std::ifstream(dir / "whole.m3u8").good());
}

TEST(M3U8Test, FfmpegPlaysTheSegmentsThroughTheList)
{
    TempFolder dir;
    Media media = MakeMedia(dir);
    CM3U8 list;
    ASSERT_EQ(0, list.Init(dir / "play.m3u8", 1, 0, "", FALSE));
    CTsWriter writer;
    ASSERT_EQ(0, writer.Init(dir / "0.ts", TRUE, FALSE, 0, 0, FALSE));
    size_t lastKey = 0;
    int segment = 0;
    // The callback gets the index of each key frame. Index 0 is skipped because Init has already
    // opened 0.ts for it.
    WriteMedia(writer, media, 0, [&](size_t key) {
        if (key == 0) {
            return;
        }
        // Lists the segment that ends here before the writer moves on, so segment still holds its
        // number. Its length is the frames since the last key frame, turned into seconds on the 90
        // kHz clock.
        ASSERT_EQ(0, list.AddMediaURL(std::to_string(segment) + ".ts", 1, FALSE, segment,
                                      (key - lastKey) * kFrameTicks / 90000.0, nullptr, ""));
        ASSERT_EQ(0, writer.AddNewSeg(dir / (std::to_string(++segment) + ".ts")));
        lastKey = key;
    });
    writer.Stop();
    // With a URL, the end flag adds this last entry first and then closes the list.
    ASSERT_EQ(0, list.AddMediaURL(std::to_string(segment) + ".ts", 1, TRUE, segment,
                                  (media.video.size() - lastKey) * kFrameTicks / 90000.0, nullptr, ""));
    ASSERT_EQ(2u, list.GetSegNum());

    // Through a playlist the demuxer gives no PIDs.
    const std::set<std::string> streams = {"stream,h264,N/A,50",
                                           "stream,aac,N/A," + std::to_string(media.audio.size())};
    EXPECT_EQ(streams, ProbeStreams(dir / "play.m3u8"));
    // Decodes everything and throws the result away; -xerror turns a decoding error into a failed
    // exit status.
    EXPECT_TRUE(Ffmpeg({"-xerror", "-i", dir / "play.m3u8", "-f", "null", "-"}));
}
