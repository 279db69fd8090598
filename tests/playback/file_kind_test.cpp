/*
 * Checks three steps in judging a cached file: the kind its name gives, whether bytes in memory
 * could be of that kind, and whether a file on disk could be. The first two run through tables of
 * cases, and the third writes real files and links into a temporary folder. One portal page serves
 * as the wrong answer in both content checks.
 */
#include "playback/cache/file_kind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace {

// An HTML page whose meta, input and br tags are left open, so it is not well formed as XML
// either.
const char kPortalPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Guest Wi-Fi</title></head>"
    "<body><form action=\"/login\"><input type=\"checkbox\" name=\"terms\"> I accept<br>"
    "<button>Connect</button></form></body></html>";

TEST(FileKind, IsWhatTheNamesExtensionSays)
{
    // The rows fix that letter case and a query after the name do not matter, that the last
    // extension alone counts ("p2.png.1"), and that a bare ".ts" or "ts" has no extension.
    const struct {
        const char* name;
        FileKind kind;
    } cases[] = {
        {"vod/hls/av0.ts", FileKind::kTransportStream},
        {"seg0.flv", FileKind::kFlv},
        {"hls/deck/7_2.PNG", FileKind::kPng},
        {"p.jpg", FileKind::kJpeg},
        {"p.jpeg", FileKind::kJpeg},
        {"p.gif", FileKind::kGif},
        {"p1.swf", FileKind::kSwf},
        {"anno.xml", FileKind::kXml},
        {"vod/hls/av.m3u8?token=1", FileKind::kPlaylist},
        {"record.gv", FileKind::kAsItIs},
        {"p2.png.1", FileKind::kAsItIs},
        {".ts", FileKind::kAsItIs},
        {"ts", FileKind::kAsItIs},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind, KindOfName(c.name)) << c.name;
    }
}

// Each kind takes its own signature and refuses a portal's page and nothing.
TEST(FileKind, TakesAFormatsOwnStartAndRefusesAPortalsPage)
{
    // Two whole packets of 188 bytes and 10 bytes of a third, with the sync byte at 0, 188 and
    // 376.
    std::string ts(188 * 2 + 10, '\0');
    ts[0] = ts[188] = ts[376] = 0x47;
    // The first and third sync bytes stay right, so looking at the start alone would not refuse
    // this one.
    std::string tsLosingSync = ts;
    tsLosingSync[188] = 0;
    const struct {
        FileKind kind;
        // Holds zero bytes too: the FLV row gives its length of 9, as a plain literal would end at
        // the first zero.
        std::string bytes;
        bool could;
    } cases[] = {
        {FileKind::kTransportStream, ts, true},
        {FileKind::kTransportStream, ts.substr(0, 100), true},
        {FileKind::kTransportStream, tsLosingSync, false},
        {FileKind::kFlv, std::string("FLV\x01\x05\0\0\0\x09", 9), true},
        {FileKind::kPng, "\x89PNG\r\n\x1a\n", true},
        {FileKind::kJpeg, "\xFF\xD8\xFF\xE0", true},
        {FileKind::kGif, "GIF89a", true},
        {FileKind::kGif, "GIF87a", true},
        {FileKind::kSwf, "FWS\x0a", true},
        {FileKind::kSwf, "CWS\x0a", true},
        {FileKind::kSwf, "ZWS\x0d", true},
        {FileKind::kPlaylist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n", true},
        {FileKind::kPlaylist, "\xEF\xBB\xBF \r\n#EXTM3U\n", true},
        {FileKind::kPlaylist, "#EXTINF:2,\nav0.ts\n", false},
        {FileKind::kXml, "<?xml version=\"1.0\"?><conf/>", true},
        {FileKind::kXml, "<?xml version=\"1.0\"?><conf>", false},
        // Well formed, and still a page.
        {FileKind::kXml, "<html><body>502 Bad Gateway</body></html>", false},
        {FileKind::kAsItIs, kPortalPage, true},
        {FileKind::kAsItIs, "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.could, CouldBe(c.kind, c.bytes)) << static_cast<int>(c.kind) << " " << c.bytes.size();
    }
    // kAsItIs is left out because it takes both the page and empty bytes, as the table shows.
    for (FileKind kind : {FileKind::kTransportStream, FileKind::kFlv, FileKind::kPng, FileKind::kJpeg, FileKind::kGif,
                          FileKind::kSwf, FileKind::kXml, FileKind::kPlaylist}) {
        EXPECT_FALSE(CouldBe(kind, kPortalPage)) << static_cast<int>(kind);
        EXPECT_FALSE(CouldBe(kind, std::string())) << static_cast<int>(kind);
    }
}

TEST(FileKind, LooksAtAFileOnDiskNotThroughALink)
{
    TempFolder folder;
    WriteWholeFile(folder / "anno.xml", "<module name=\"annotation\"></module>");
    WriteWholeFile(folder / "page.xml", kPortalPage);
    WriteWholeFile(folder / "p1.swf", "FWS page one");
    // Must succeed: a link that was never made would be refused as a missing file, and the checks
    // below would pass for the wrong reason.
    ASSERT_EQ(0, symlink((folder / "anno.xml").c_str(), (folder / "link.xml").c_str()));
    ASSERT_EQ(0, symlink((folder / "p1.swf").c_str(), (folder / "link.swf").c_str()));
    EXPECT_TRUE(FileCouldBe(FileKind::kXml, folder / "anno.xml"));
    EXPECT_FALSE(FileCouldBe(FileKind::kXml, folder / "page.xml"));
    EXPECT_TRUE(FileCouldBe(FileKind::kSwf, folder / "p1.swf"));
    EXPECT_FALSE(FileCouldBe(FileKind::kSwf, folder / "missing.swf"));
    // Both targets were accepted above, so the refusal comes from the link itself.
    EXPECT_FALSE(FileCouldBe(FileKind::kXml, folder / "link.xml"));
    EXPECT_FALSE(FileCouldBe(FileKind::kSwf, folder / "link.swf"));
    EXPECT_FALSE(FileCouldBe(FileKind::kSwf, folder.Path()));
}

}  // namespace
