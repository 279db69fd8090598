/*
 * Runs CFLVPlayer on small FLV files, hand-built for the script and index cases and encoded by
 * ffmpeg for the seeking case. A test puts its files into a CacheFolder, opens them through the
 * Start helper and drains tags with ReadPackages, which turns what the player hands out into
 * comparable Delivered values. Seeking is checked by loading an index with BuildAVIndex, calling
 * Skip and looking at the time of the next tag read. The order of calls within a test matters,
 * because the player keeps its read position and its index from one call to the next until Stop.
 */
#include "media/flv_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/config_reader.h"
#include "base/smart_pointer.h"
#include "media/flv_header.h"
#include "media/flv_reader.h"
#include "tests/media/flv_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tool.h"

namespace {

const std::string kAVHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><AVindex>";
const std::string kDataHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><DataIndex>";
// The three bytes that close an AMF object or array. The player is expected to cut them off script
// bodies it delivers, so tests append them on input and leave them out of the expected text.
const std::string kEnd = Bytes({0, 0, 9});

// A fresh folder inside the cache playback folder the player opens files
// from; Name() gives a file's name relative to that folder.
class CacheFolder
{
public:
    CacheFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and holds the real folder name afterwards.
        std::string pattern = std::string(GetRPHome(TRUE)) + "flv-player-XXXXXX";
        m_path = mkdtemp(&pattern[0]) != nullptr ? pattern : "";
        m_name = m_path.substr(m_path.rfind('/') + 1);
    }
    ~CacheFolder()
    {
        // Taking an error code makes remove_all report a failed removal there instead of throwing,
        // which matters because an exception leaving a destructor ends the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string Path(const std::string& file) const { return m_path + "/" + file; }
    std::string Name(const std::string& file) const { return m_name + "/" + file; }

private:
    std::string m_path;
    std::string m_name;
};

// What ReadNextPackage handed out for one tag.
struct Delivered
{
    DWORD time;
    DWORD stream;
    TagType type;
    BOOL key;
    std::string body;
    bool operator==(const Delivered& o) const
    {
        return time == o.time && stream == o.stream && type == o.type && key == o.key && body == o.body;
    }
};

// Lets gtest print a mismatch. It sits in the same namespace as Delivered so that
// argument-dependent lookup finds it, and it prints the body's size because bodies can be long and
// binary.
std::ostream& operator<<(std::ostream& out, const Delivered& d)
{
    return out << "{" << d.time << "," << d.stream << "," << d.type << "," << d.key << "," << d.body.size() << "}";
}

// Reads up to `count` tags (all, when 0).
std::vector<Delivered> ReadPackages(CFLVPlayer& player, size_t count = 0)
{
    std::vector<Delivered> out;
    while (count == 0 || out.size() < count) {
        // Value-initialised, so a tag that comes without a package is recorded with an empty body
        // and nothing is left over from the tag before.
        Delivered d{};
        CDataPackage* body = nullptr;
        // A nonzero result is the only way out when count is 0; the tag being filled at that
        // moment is dropped, not recorded.
        if (player.ReadNextPackage(d.time, d.stream, d.type, d.key, body) != 0) {
            break;
        }
        if (body) {
            d.body = body->FlattenPackage();
            // The caller has to release the package; this happens after FlattenPackage has copied
            // the bytes into the string.
            body->DestroyPackage();
        }
        out.push_back(d);
    }
    return out;
}

// Wraps CFLVPlayer::Start for the tests. It copies the two script bodies into first and second
// when these are given, releases the packages either way and returns the player's own result. A
// script the player did not hand back shows as "(none)", which keeps it apart from an empty body.
int Start(CFLVPlayer& player, const std::string& name, WORD* counts = nullptr, std::string* first = nullptr,
          std::string* second = nullptr)
{
    WORD audio = 0, video = 0;
    CDataPackage* scripts[2] = {nullptr, nullptr};
    CDataPackage* index = nullptr;
    const int rv = player.Start(name, TRUE, audio, video, scripts[0], scripts[1], index);
    // Holds for each start made here, the refused ones included: none of these files makes the
    // player hand back an index package.
    EXPECT_EQ(nullptr, index);
    if (counts) {
        counts[0] = audio;
        counts[1] = video;
    }
    std::string* texts[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        if (scripts[i]) {
            if (texts[i]) {
                *texts[i] = scripts[i]->FlattenPackage();
            }
            scripts[i]->DestroyPackage();
        } else if (texts[i]) {
            *texts[i] = "(none)";
        }
    }
    return rv;
}

// Audio tags at the given times and the file position of each.
std::string AudioFile(const std::vector<UI32>& times, std::vector<DWORD>& positions)
{
    std::vector<std::string> tags;
    // The first tag follows the nine header bytes and the four-byte size field after them. A tag
    // takes its body plus 15 bytes, so times 0, 1000 and 5000 have bodies of 3, 6 and 6 bytes and
    // start at 13, 31 and 52.
    DWORD at = 13;
    for (UI32 time : times) {
        tags.push_back(FlvTagBytes(TAG_TYPE_AUDIO, time, "\xAF\x01" + std::to_string(time)));
        positions.push_back(at);
        at += static_cast<DWORD>(tags.back().size());
    }
    return FlvFileBytes(tags);
}

}  // namespace

TEST(FlvPlayerTest, StartRefusesBadNamesMissingFilesAndASecondStart)
{
    // Declared before the player, so it is destroyed after it and the folder is removed only once
    // the player is gone.
    CacheFolder folder;
    WriteWholeFile(folder.Path("a.flv"), FlvFileBytes({}));
    LogCapture log;
    CFLVPlayer player;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Start(player, ""));
    EXPECT_EQ(1u, CountAssertions(log, "flv_player.cpp", "!filename.empty()"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Start(player, "abc"));
    EXPECT_EQ(1u, log.Count("wrong filename, filename=abc"));
    // The name leads to a file that does exist, so the refusal comes from the path's form and not
    // from a failed open.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Start(player, "../" + folder.Name("a.flv")));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Start(player, "/etc/a.flv"));

    EXPECT_NE(0, Start(player, folder.Name("missing.flv")));
    EXPECT_EQ(1u, log.Count("can't open the file="));
    EXPECT_EQ(1u, log.Count("CAN'T START, RV="));

    EXPECT_TRUE(CFLVPlayer::HaveCacheFile(folder.Name("a.flv")));
    EXPECT_FALSE(CFLVPlayer::HaveCacheFile(folder.Name("missing.flv")));
    EXPECT_FALSE(CFLVPlayer::HaveCacheFile("../" + folder.Name("a.flv")));

    ASSERT_EQ(0, Start(player, folder.Name("a.flv")));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Start(player, folder.Name("a.flv")));
    player.Stop();
    // Stop is what makes the second start possible; without it the same call has just returned
    // RV_ERROR_INVALID_STATE.
    EXPECT_EQ(0, Start(player, folder.Name("a.flv")));
}

TEST(FlvPlayerTest, MultiStreamFileHandsBackItsScriptBodies)
{
    CacheFolder folder;
    // Version byte 2 and flag byte 0x07 make the player report two audio streams and one video
    // stream, and make Start itself consume the first two tags as scripts.
    std::string file = Bytes({'F', 'L', 'V', 2, 0x07, 0, 0, 0, 9, 0, 0, 0, 0});
    file += FlvTagBytes(TAG_TYPE_DATA, 0, "meta" + kEnd);
    file += FlvTagBytes(TAG_TYPE_DATA, 0, "index" + kEnd);
    file += FlvTagBytes(TAG_TYPE_DATA, 40, "data" + kEnd);
    // Two bytes are too short to hold an end marker, and the next body has the length but not the
    // marker. Both trip an assertion, yet reach the caller uncut.
    file += FlvTagBytes(TAG_TYPE_DATA, 50, "xy");
    file += FlvTagBytes(TAG_TYPE_DATA, 60, "whole");
    file += FlvTagBytes(TAG_TYPE_AUDIO, 70, "\xAF\x01sound", 1);
    WriteWholeFile(folder.Path("multi.flv"), file);

    LogCapture log;
    CFLVPlayer player;
    WORD counts[2];
    std::string first, second;
    ASSERT_EQ(0, Start(player, folder.Name("multi.flv"), counts, &first, &second));
    EXPECT_EQ(2, counts[0]);
    EXPECT_EQ(1, counts[1]);
    // The two scripts are treated differently: the first keeps its end marker, the second loses
    // it.
    EXPECT_EQ("meta" + kEnd, first);
    EXPECT_EQ("index", second);

    const std::vector<Delivered> expected = {
        {40, 0, TAG_TYPE_DATA, FALSE, "data"},
        {50, 0, TAG_TYPE_DATA, FALSE, "xy"},
        {60, 0, TAG_TYPE_DATA, FALSE, "whole"},
        {70, 1, TAG_TYPE_AUDIO, FALSE, "\xAF\x01sound"},
    };
    // Reading starts at the third tag, as Start has used up the first two. The audio tag also
    // shows that the stream number written into a tag comes out again.
    EXPECT_EQ(expected, ReadPackages(player));
    EXPECT_EQ(1u, CountAssertions(log, "flv_player.cpp", "dwLen > 3"));
    EXPECT_EQ(1u, log.Count("Assert failed: memcmp(buf,\"\\x00\\x00\\x09\",3) == 0"));

    // A second tag that is not script data is handed back all the same; a
    // file that ends before it starts nothing and hands back nothing.
    CFLVPlayer other;
    WriteWholeFile(folder.Path("mixed.flv"), file.substr(0, 13) + FlvTagBytes(TAG_TYPE_DATA, 0, "m" + kEnd) +
                                                 FlvTagBytes(TAG_TYPE_AUDIO, 0, "\xAF\x01" + kEnd));
    ASSERT_EQ(0, Start(other, folder.Name("mixed.flv"), counts, &first, &second));
    EXPECT_EQ(1u, CountAssertions(log, "flv_player.cpp", "tag->GetTagType() == TAG_TYPE_DATA"));
    // The marker is cut from the audio body too: five bytes go in and two come out, so the type
    // check only logs and does not change the handling.
    EXPECT_EQ("\xAF\x01", second);
    CFLVPlayer shortFile;
    WriteWholeFile(folder.Path("short.flv"), file.substr(0, 13) + FlvTagBytes(TAG_TYPE_DATA, 0, "m" + kEnd));
    // Cleared so that the "(none)" below can come only from this start and not from the one
    // before.
    first = second = "";
    EXPECT_NE(0, Start(shortFile, folder.Name("short.flv"), counts, &first, &second));
    EXPECT_EQ("(none)", first);
    // A failed start leaves the player free to open another file without a Stop in between.
    EXPECT_EQ(0, Start(shortFile, folder.Name("mixed.flv")));
}

TEST(FlvPlayerTest, SkipSeeksByTheAVIndexAndWithholdsVideoUntilAKeyFrame)
{
    CacheFolder folder;
    // With 25 pictures a second and a group length of 25, a key frame comes once a second. Setting
    // the scene change threshold to 0 keeps the encoder from adding others, which the half-second
    // arithmetic below relies on.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
                        "sine=sample_rate=16000", "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                        "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv",
                        folder.Path("av.flv")}));

    // Every tag as the reader sees it, with its position.
    struct Tag
    {
        DWORD pos;
        Delivered d;
    };
    std::vector<Tag> tags;
    {
        CFlvReader reader;
        CKVFlvHeader header;
        ASSERT_EQ(0, reader.Init(folder.Path("av.flv"), FALSE, TRUE));
        ASSERT_EQ(0, reader.ReadHeader(header));
        for (;;) {
            // Taken before GetNextTag, because afterwards the position is already that of the
            // following tag. These positions go into the index.
            const DWORD pos = reader.GetPos();
            CSmartPointer<CKVFlvTag> tag;
            if (reader.GetNextTag(tag.ParaInOut()) != 0) {
                break;
            }
            const std::string body = tag->GetData()->FlattenPackage();
            // The high four bits of a video body's first byte give the frame type, and 1 is a key
            // frame. An audio tag is never marked as key, whatever its first byte holds.
            const BOOL key = tag->GetTagType() == TAG_TYPE_VIDEO && (static_cast<BYTE>(body[0]) >> 4) == 1;
            tags.push_back({pos, {tag->GetTimeStampAll(), 0, tag->GetTagType(), key, body}});
        }
    }
    ASSERT_EQ(TAG_TYPE_DATA, tags[0].d.type);

    CFLVPlayer player;
    WORD counts[2];
    std::string first = "untouched", second = "untouched";
    ASSERT_EQ(0, Start(player, folder.Name("av.flv"), counts, &first, &second));
    EXPECT_EQ(1, counts[0]);
    EXPECT_EQ(1, counts[1]);
    // A file with one stream of each kind hands back no scripts from Start; its onMetaData arrives
    // as the first ordinary tag instead.
    EXPECT_EQ("(none)", first);
    // The first tag is the file's onMetaData, its end marker cut off.
    const std::vector<Delivered> head = ReadPackages(player, 1);
    ASSERT_EQ(1u, head.size());
    EXPECT_EQ(tags[0].d.body.substr(0, tags[0].d.body.size() - 3), head[0].body);

    // Index non-key pictures from the middle of the second group of
    // pictures on: skipping lands half a second before its next key frame.
    std::string xml = kAVHeader;
    size_t target = 0;
    for (size_t i = 0; i < tags.size(); ++i) {
        const Delivered& d = tags[i].d;
        if (d.type == TAG_TYPE_VIDEO && !d.key && d.time >= 1500 && d.time < 2000) {
            xml += "<index timestamp=\"" + std::to_string(d.time) + "\" pos=\"" + std::to_string(tags[i].pos) + "\"/>";
            // Keeps the first match only. Index 0 can stand for "none yet" because tags[0] was
            // asserted to be script data.
            target = target ? target : i;
        }
    }
    ASSERT_EQ(0, player.BuildAVIndex(xml));
    // One millisecond before the entry, so Skip has to go forward to the first entry at or after
    // the time asked for.
    ASSERT_EQ(0, player.Skip(tags[target].d.time - 1));

    std::vector<Delivered> expected;
    bool waiting = true;
    size_t withheld = 0;
    for (size_t i = target; i < tags.size(); ++i) {
        const Delivered& d = tags[i].d;
        // Stays true until the first key frame and never returns to true, so the key frame itself
        // and all pictures after it are expected.
        waiting = waiting && !d.key;
        if (d.type == TAG_TYPE_VIDEO && waiting) {
            ++withheld;
            continue;
        }
        expected.push_back(d);
    }
    // Half a second at 25 pictures a second is about 12 pictures; the check makes sure the file
    // really exercised the withholding.
    EXPECT_GT(withheld, 10u);
    const std::vector<Delivered> played = ReadPackages(player);
    EXPECT_EQ(expected, played);
    // Audio kept coming while the pictures waited for their key frame.
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(TAG_TYPE_AUDIO, played[0].type);
}

TEST(FlvPlayerTest, IndexTextsAreScannedAsPlainText)
{
    CacheFolder folder;
    std::vector<DWORD> pos;
    WriteWholeFile(folder.Path("a.flv"), AudioFile({0, 1000, 5000, 6000, 9000, 9500}, pos));
    LogCapture log;
    CFLVPlayer player;
    ASSERT_EQ(0, Start(player, folder.Name("a.flv")));

    // Refused although its element is complete: the text does not begin with the expected XML
    // declaration.
    EXPECT_EQ(RV_ERROR_FAILURE, player.BuildAVIndex("<AVindex><index timestamp=\"1\" pos=\"13\"/>"));
    // The element without "pos=" stays out; the last element read decides.
    const std::string xml = kAVHeader + "<index timestamp=\"1000\"/>" + "<index timestamp=\"5000\" pos=\"" +
                            std::to_string(pos[2]) + "\"/><index  pos=\"" + std::to_string(pos[4]) +
                            "\" timestamp=\"9000\" />";
    EXPECT_EQ(0, player.BuildAVIndex(xml));
    EXPECT_EQ(0, player.Skip(500));
    EXPECT_EQ(5000u, ReadPackages(player, 1).at(0).time);
    EXPECT_EQ(0, player.Skip(4000));
    EXPECT_EQ(5000u, ReadPackages(player, 1).at(0).time);
    // Later than the last entry, 9000. Skip still returns 0 but leaves the position alone, so the
    // next tag is 6000, the one after the 5000 read last.
    EXPECT_EQ(0, player.Skip(9001));
    EXPECT_EQ(1u, log.Count("can't find the skip time stamp=9001"));
    EXPECT_EQ(6000u, ReadPackages(player, 1).at(0).time);
    EXPECT_EQ(0, player.Skip(9000));
    EXPECT_EQ(9000u, ReadPackages(player, 1).at(0).time);
    EXPECT_EQ(RV_ERROR_FAILURE, player.BuildAVIndex(kAVHeader + "<index timestamp=\"1\"/>"));
    // The element is never closed by "/>", so it is not read at all and the scan ends with the
    // success it began with.
    EXPECT_EQ(0, player.BuildAVIndex(kAVHeader + "<index timestamp=\"1\" pos=\"13\""));

    struct Case
    {
        std::string xml;
        int rv;
    };
    const Case data[] = {
        {kAVHeader + "<pagechange title=\"a\" id=\"1\" timestamp=\"2\" pos=\"3\"/>", RV_ERROR_FAILURE},
        {kDataHeader, 0},
        {kDataHeader + "<pagechange title=\"a\" id=\"1\" timestamp=\"2\" pos=\"3\"/>", 0},
        {kDataHeader + "<pagechange title=\"a\" id=\"1\" timestamp=\"2\" pos=\"3\"/><pagechange id=\"1\"/>",
         RV_ERROR_FAILURE},
        // A missing "/>" ends the scan with the last element's result.
        {kDataHeader + "<pagechange id=\"1\"/><pagechange title=\"a\" id=\"1\" timestamp=\"2\" pos=\"3\"",
         RV_ERROR_FAILURE},
    };
    for (const Case& c : data) {
        EXPECT_EQ(c.rv, player.BuildDataIndex(c.xml)) << c.xml;
    }

    // Names are plain text: "pid=" holds "id=".
    std::string title;
    DWORD id = 0, time = 0, at = 0;
    // The search for "id=" stops inside "pid=", giving 7 and not 3. Numbers are read leniently: "
    // 42x" gives 42, and "-1" wraps to the largest DWORD.
    EXPECT_EQ(0, CFLVPlayer::GetDataIndexElement(" title=\"Page 2\" pid=\"7\" id=\"3\" timestamp=\" 42x\" pos=\"-1\"",
                                                 title, id, time, at));
    EXPECT_EQ("Page 2", title);
    EXPECT_EQ(7u, id);
    EXPECT_EQ(42u, time);
    EXPECT_EQ(0xFFFFFFFFu, at);
    std::string value;
    // Three ways to fail: no opening quote after the name, no closing quote, and a name that does
    // not occur.
    EXPECT_EQ(RV_ERROR_FAILURE, CFLVPlayer::GetSubStringFromXMLElement(" id=3", "id=", value));
    EXPECT_EQ(RV_ERROR_FAILURE, CFLVPlayer::GetSubStringFromXMLElement(" id=\"3", "id=", value));
    EXPECT_EQ(RV_ERROR_FAILURE, CFLVPlayer::GetSubStringFromXMLElement(" pos=\"3\"", "id=", value));

    // Stop empties the indexes.
    player.Stop();
    ASSERT_EQ(0, Start(player, folder.Name("a.flv")));
    // The same Skip found 5000 before the Stop. Now there is no entry to find, so reading starts
    // with the first tag at 0.
    EXPECT_EQ(0, player.Skip(4000));
    EXPECT_EQ(1u, log.Count("can't find the skip time stamp=4000"));
    EXPECT_EQ(0u, ReadPackages(player, 1).at(0).time);
}
